/*
 * Checks that the GLib owners release what they hold exactly once. Reference counts and a weak
 * pointer show when an object dies, and a counting callback shows whether a signal handler still
 * runs. Each owner is filled, moved or emptied, then the effect is read back from GLib.
 */
#include "platform/glib/GRef.hpp"
#include "platform/glib/GOwned.hpp"
#include "platform/glib/SignalConnection.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <vector>

namespace quorvel::glib {
namespace {

// Counts live references through a toggle-free weak pointer: the object is
// finalized exactly when the last owner goes.
struct Watch {
    // GLib keeps the address of object_ and writes null there on finalization, so a Watch must
    // stay where it was built.
    explicit Watch(GObject* object) : object_(object) {
        g_object_add_weak_pointer(object_, reinterpret_cast<gpointer*>(&object_));
    }
    // A registration left behind would let GLib write into a dead Watch.
    ~Watch() {
        if (object_ != nullptr) {
            g_object_remove_weak_pointer(object_, reinterpret_cast<gpointer*>(&object_));
        }
    }
    bool alive() const { return object_ != nullptr; }
    // Reads the object itself, so it is valid only while alive() holds.
    guint refs() const { return object_->ref_count; }
    GObject* object_;
};

TEST(GRef, OwnershipTable) {
    // adopt takes the caller's reference; ref adds one; copies add; moves hand on.
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(raw);
    {
        GRef<GObject> owner = GRef<GObject>::adopt(raw);
        EXPECT_EQ(watch.refs(), 1u);
        GRef<GObject> extra = GRef<GObject>::ref(raw);
        EXPECT_EQ(watch.refs(), 2u);
        GRef<GObject> copy = owner;
        EXPECT_EQ(watch.refs(), 3u);
        GRef<GObject> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(watch.refs(), 3u);
        // The copy takes the count to 4, and dropping the swapped-out old reference brings it back
        // to 3.
        moved = owner;  // assigning the same object keeps the count right
        EXPECT_EQ(watch.refs(), 3u);
        // Without the self check in move assignment, reset() would drop this reference and leave
        // the count at 2.
        moved = std::move(moved);
        EXPECT_EQ(watch.refs(), 3u);
        extra.reset();
        EXPECT_EQ(watch.refs(), 2u);
        // release() leaves the count at 2; the manual unref takes it to 1, the reference still
        // held by moved.
        GObject* handed = owner.release();
        EXPECT_FALSE(owner);
        EXPECT_EQ(handed, raw);
        g_object_unref(handed);
        EXPECT_TRUE(watch.alive());
    }
    EXPECT_FALSE(watch.alive());
}

TEST(GRef, AdoptSinksAFloatingReference) {
    // GInitiallyUnowned objects start floating; adopting must own them outright.
    GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(floating));
    Watch watch(floating);
    {
        // Sinking turns the floating reference into the owned one, so the count stays 1. A plain
        // g_object_ref would make it 2 and the object would outlive the scope.
        auto owner = GRef<GObject>::adopt(floating);
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(watch.refs(), 1u);
    }
    EXPECT_FALSE(watch.alive());
}

TEST(GOwned, ErrorAndTextOwners) {
    GChars contents;
    GErrorOwner error;
    EXPECT_FALSE(error);
    EXPECT_EQ(error.message(), "");
    EXPECT_FALSE(g_file_get_contents("/nonexistent/quorvel", contents.out(), nullptr, error.out()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error.matches(G_FILE_ERROR, G_FILE_ERROR_NOENT));
    EXPECT_NE(error.message(), "");
    // A second use frees the first error before GLib fills it again.
    EXPECT_FALSE(g_file_get_contents("/nonexistent/other", contents.out(), nullptr, error.out()));
    EXPECT_TRUE(error);
    GErrorOwner moved = std::move(error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(moved);

    GChars text(g_strdup_printf("%s-%d", "a", 7));
    EXPECT_EQ(text.view(), "a-7");
    EXPECT_EQ(text.str(), "a-7");
    GChars none;
    EXPECT_EQ(none.view(), "");
    gchar* handed = text.release();
    EXPECT_FALSE(text);
    g_free(handed);

    GStrvPtr parts(g_strsplit("a,b,c", ",", -1));
    EXPECT_EQ(g_strv_length(parts.get()), 3u);
    GBytesPtr bytes(g_bytes_new("xy", 2));
    EXPECT_EQ(g_bytes_get_size(bytes.get()), 2u);
    GVariantPtr value = adoptVariant(g_variant_new_string("v"));
    EXPECT_FALSE(g_variant_is_floating(value.get()));
}

struct Hits {
    int count = 0;
    static void onNotify(GObject*, GParamSpec*, gpointer data) {
        ++static_cast<Hits*>(data)->count;
    }
};

TEST(SignalConnection, DisconnectsBlocksAndOutlivesItsObject) {
    struct Case {
        const char* name;
        bool destroyObjectFirst;
        bool disconnectElsewhere;
    };
    const std::vector<Case> cases = {
        {"guard goes first", false, false},
        {"object goes first", true, false},
        {"handler disconnected elsewhere", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hits hits;
        auto object = GRef<GApplication>::adopt(
            g_application_new("app.quorvel.Test", G_APPLICATION_NON_UNIQUE));
        {
            SignalConnection guard(object.get(),
                                   g_signal_connect(object.get(), "notify::application-id",
                                                    G_CALLBACK(Hits::onNotify), &hits));
            EXPECT_TRUE(guard.connected());
            g_application_set_application_id(object.get(), "app.quorvel.One");
            EXPECT_EQ(hits.count, 1);
            {
                // SignalBlock holds a plain pointer, so its scope has to end before object.reset()
                // below. The second id change leaves the count at 1.
                SignalBlock block(object.get(), guard.handler());
                g_application_set_application_id(object.get(), "app.quorvel.Two");
            }
            EXPECT_EQ(hits.count, 1);
            if (c.destroyObjectFirst) {
                object.reset();
                EXPECT_FALSE(guard.connected());
            }
            // The weak reference still finds the object here, so connected() has to learn from
            // GLib that the handler is gone.
            if (c.disconnectElsewhere) {
                g_signal_handler_disconnect(object.get(), guard.handler());
                EXPECT_FALSE(guard.connected());
            }
            SignalConnection moved = std::move(guard);
            EXPECT_FALSE(guard.connected());
            // The move passes on id and weak reference as they are, so only the first case arrives
            // with a live handler.
            EXPECT_EQ(moved.connected(), !c.destroyObjectFirst && !c.disconnectElsewhere);
        }
        if (object) {
            // A handler that survived the guard would raise the count to 2. The case that
            // destroyed the object has nothing left to change.
            g_application_set_application_id(object.get(), "app.quorvel.Three");
            EXPECT_EQ(hits.count, 1);
        }
    }
}

}  // namespace
}  // namespace quorvel::glib
