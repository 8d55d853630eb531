#include "linux/session/LinuxScanCollection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

std::vector<FileScanRule> rulesNamed(const std::vector<std::string>& ids) {
    std::vector<FileScanRule> rules;
    for (const auto& id : ids) {
        rules.emplace_back(id, "Tool", id, "", std::vector<std::string>{}, false);
    }
    return rules;
}

FileScanSnapshot rowOf(const std::string& id) {
    return FileScanSnapshot(rulesNamed({id}).front(), {}, 1, false);
}

std::vector<std::string> idsOf(const std::vector<FileScanSnapshot>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        ids.push_back(row.id());
    }
    return ids;
}

// Collectors that answer at once with rules of their own names, the
// projects' only once the inventory is measured; the measurement yields a row
// per rule and tells each.
struct Fakes {
    std::promise<void> inventoryMeasured;
    std::shared_future<void> inventoryDone = inventoryMeasured.get_future().share();
    std::atomic<bool> projectRulesKnown{false};
    std::atomic<bool> modelsSawProjectRules{false};
    // When the models overlap the rules, the projects' wait for them too.
    bool overlap = false;
    std::promise<void> modelsStarted;
    std::shared_future<void> modelsBegun = modelsStarted.get_future().share();

    LinuxScanCollection::Request request() {
        LinuxScanCollection::Request request;
        LinuxScanCollection::Collectors& c = request.collectors;
        c.catalog = [](const Environment&) { return rulesNamed({"catalog.a", "catalog.b"}); };
        c.projects = [this](const std::string&, const std::vector<std::string>&,
                            const std::vector<std::string>&,
                            const LinuxDevelopmentActivity::ProjectProgress&) {
            inventoryDone.wait();
            if (overlap) {
                modelsBegun.wait();
            }
            projectRulesKnown = true;
            return rulesNamed({"project.a"});
        };
        c.inventory = [](const std::string&, const std::vector<std::string>&) {
            return rulesNamed({"custom.a"});
        };
        c.commands = [](const LinuxScanCollection::Selection&) {
            return std::vector<FileScanSnapshot>{rowOf("docker.images")};
        };
        c.models = [this](const std::string&, const Environment&,
                          const LinuxScanCollection::Selection&) {
            modelsSawProjectRules = projectRulesKnown.load();
            modelsStarted.set_value();
            LinuxLocalModels::Loaded loaded;
            loaded.rows.push_back(rowOf("model.a"));
            return loaded;
        };
        c.measure = [this](const std::vector<FileScanRule>& rules,
                           const LinuxScanCollection::Selection&,
                           const LinuxScanCollection::Progress& progress) {
            std::vector<FileScanSnapshot> rows;
            for (std::size_t i = 0; i < rules.size(); ++i) {
                rows.emplace_back(rules[i], std::vector<std::string>{}, 1, false);
                if (progress) {
                    progress(i + 1, rules.size());
                }
            }
            if (!rules.empty() && rules.front().id == "custom.a") {
                inventoryMeasured.set_value();
            }
            return rows;
        };
        return request;
    }
};

// Collected whole: the rule rows in the order of their collectors, then the
// models, then the commands; the models wait for every rule unless they are
// asked to overlap them. The measured count only grows, and reaches its total
// at the last rule of all, not at the last of the rules known so far.
TEST(LinuxScanCollection, CollectsInOneOrderAndCountsOverEveryCollector) {
    for (const bool overlap : {false, true}) {
        Fakes fakes;
        fakes.overlap = overlap;
        LinuxScanCollection::Request request = fakes.request();
        request.modelsWithRules = overlap;
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> counts;
        int measured = 0;
        request.checks.measuring = [&](std::size_t done, std::size_t total) {
            std::lock_guard lock(mutex);
            counts.emplace_back(done, total);
        };
        request.checks.measured = [&] { ++measured; };
        const LinuxScanCollection::Collected collected = LinuxScanCollection::collect(request);

        EXPECT_EQ(idsOf(collected.rows),
                  (std::vector<std::string>{"catalog.a", "catalog.b", "project.a", "custom.a",
                                            "model.a", "docker.images"}))
            << overlap;
        std::vector<std::string> rules;
        for (const auto& rule : collected.rules) {
            rules.push_back(rule.id);
        }
        EXPECT_EQ(rules,
                  (std::vector<std::string>{"catalog.a", "catalog.b", "project.a", "custom.a"}));
        EXPECT_EQ(fakes.modelsSawProjectRules, !overlap);
        EXPECT_EQ(measured, 1);
        ASSERT_EQ(counts.size(), 4u);
        std::size_t done = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            done = std::max(done, counts[i].first);
            if (i + 1 < counts.size()) {
                EXPECT_LT(done, counts[i].second) << i;
            }
        }
        EXPECT_EQ(done, 4u);
    }
}

// Published: each batch once it is whole, in the batches' order whatever
// order they finish in, and nothing kept in the result; a collector left out
// publishes nothing.
TEST(LinuxScanCollection, PublishesTheBatchesInTheirOrder) {
    Fakes fakes;
    LinuxScanCollection::Request request = fakes.request();
    request.modelsWithRules = true;
    request.collectors.commands = {};
    std::vector<std::pair<LinuxScanBatch, std::vector<std::string>>> published;
    request.publish = [&published](LinuxScanCollection::Batch batch) {
        std::vector<std::string> ids = idsOf(batch.rows);
        if (batch.models) {
            for (const auto& id : idsOf(batch.models->rows)) {
                ids.push_back(id);
            }
        }
        published.emplace_back(batch.batch, std::move(ids));
    };
    const LinuxScanCollection::Collected collected = LinuxScanCollection::collect(request);
    EXPECT_TRUE(collected.rows.empty());
    EXPECT_EQ(published, (std::vector<std::pair<LinuxScanBatch, std::vector<std::string>>>{
                             {LinuxScanBatch::catalog, {"catalog.a", "catalog.b", "model.a"}},
                             {LinuxScanBatch::inventory, {"custom.a"}},
                             {LinuxScanBatch::projects, {"project.a"}}}));
}

// A row that may not be cleaned (shown for information, or graded high)
// comes unselected; the others keep their selection and their order.
TEST(LinuxScanCollection, RowsThatMayNotBeCleanedAreUnselected) {
    auto row = [](const std::string& id, bool selected, bool actionable) {
        return FileScanSnapshot(
            FileScanRule(id, "Tool", id, "", std::vector<std::string>{}, false, actionable), {}, 1,
            selected);
    };
    const std::vector<FileScanSnapshot> rows = LinuxScanCollection::unselectUncleanable({
        row("node.npm", true, true),
        row("info.only", true, false),
        row("java.maven", true, true),  // graded high
        row("python.pip", false, true),
    });
    EXPECT_EQ(idsOf(rows),
              (std::vector<std::string>{"node.npm", "info.only", "java.maven", "python.pip"}));
    std::vector<bool> selected;
    for (const auto& shown : rows) {
        selected.push_back(shown.isSelected());
    }
    EXPECT_EQ(selected, (std::vector<bool>{true, false, false, false}));
}

}  // namespace
}  // namespace quorvel
