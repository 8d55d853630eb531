/*
 * Runs the rule collectors side by side, measures each one's rules and gathers the rows with those
 * of the models and tool commands. The calling thread handles the catalog, while projects,
 * inventory, commands and models run on spawned tasks. One shared count under a mutex joins the
 * progress of the rule collectors and can hold the model load back until their rules are known. At
 * the end the caller's thread joins the tasks in a fixed order, so the result's order does not
 * depend on which finished first.
 */
#include "linux/session/LinuxScanCollection.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "linux/base/LinuxThreadPriority.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxExcludedFolders.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "platform/rt/Spawn.hpp"

namespace quorvel {

namespace {

using Batch = LinuxScanCollection::Batch;

// The rules the collectors have found so far and how many of them are
// measured, over all of them: one count, as the collectors measure side by
// side.
class RuleCount {
public:
    // Both counters start at the number of collectors that bring rules. Each of those must call
    // known() once and finished() once: a missing known() would leave waitUntilAllKnown() blocked,
    // a missing finished() would keep the final callback from running.
    RuleCount(const LinuxScanCollection::Checks& checks, std::size_t collectors)
        : checks_(checks), unknown_(collectors), unmeasured_(collectors) {}

    void known(std::size_t rules) {
        {
            std::lock_guard lock(mutex_);
            total_ += rules;
            --unknown_;
        }
        allKnown_.notify_all();
    }
    void waitUntilAllKnown() {
        std::unique_lock lock(mutex_);
        allKnown_.wait(lock, [this] { return unknown_ == 0; });
    }
    // One rule more measured.
    void measuredOne() {
        // Both figures are taken under one lock so that they belong together. With 3 rules known
        // and one collector still unknown, the third measured rule reports 3 of 4; once that
        // collector adds 2 rules, the next reports 4 of 5.
        std::size_t done = 0;
        std::size_t total = 0;
        {
            std::lock_guard lock(mutex_);
            done = ++done_;
            // Until every collector's rules are known, the end is not in sight.
            total = total_ + (unknown_ > 0 ? 1 : 0);
        }
        // Called after the lock is released, so a slow callback does not hold up the other
        // collectors. Calls from different threads may therefore overlap or arrive out of order.
        if (checks_.measuring) {
            checks_.measuring(done, total);
        }
    }
    // One collector's measurement is over.
    void finished() {
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            // The decrement and the test share the lock, so exactly one collector sees zero and
            // reports the end. Models and commands are not counted and may still be running then.
            last = --unmeasured_ == 0;
        }
        if (last && checks_.measured) {
            checks_.measured();
        }
    }

private:
    // Refers to the request's checks, which must outlive this object.
    const LinuxScanCollection::Checks& checks_;
    std::mutex mutex_;
    std::condition_variable allKnown_;
    std::size_t unknown_;
    std::size_t unmeasured_;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
};

}  // namespace

LinuxScanCollection::Collectors::Collectors()
    : catalog([](const Environment& environment) { return LinuxCatalog::rules(environment); }),
      projects([](const std::string& home, const std::vector<std::string>& roots,
                  const std::vector<std::string>& excluded,
                  const LinuxDevelopmentActivity::ProjectProgress& progress) {
          return LinuxProjectCatalog::rules(home, roots, excluded, progress);
      }),
      inventory(LinuxScanEngine::backgroundInventory),
      models(LinuxLocalModels::load),
      measure([](const std::vector<FileScanRule>& rules, const Selection& selection,
                 const Progress& progress) {
          return LinuxScanEngine::scan(rules, selection, progress);
      }) {}

std::vector<FileScanRule> LinuxScanCollection::filteredRules(
    const std::vector<FileScanRule>& rules, const std::vector<std::string>& excluded) {
    const LinuxExcludedFolders folders(excluded);
    // With nothing excluded the rules come back as they are, without a check of each one.
    if (folders.empty()) {
        return rules;
    }
    std::vector<FileScanRule> kept;
    kept.reserve(rules.size());
    for (const auto& rule : rules) {
        if (!folders.touches(rule)) {
            kept.push_back(rule);
        }
    }
    return kept;
}

std::vector<FileScanSnapshot> LinuxScanCollection::unselectUncleanable(
    std::vector<FileScanSnapshot> rows) {
    for (auto& row : rows) {
        if (row.isSelected() && !LinuxCatalog::isCleanable(row.rule())) {
            // The changed copy takes the old row's place, so the order and number of rows stay the
            // same.
            row = row.selecting(false);
        }
    }
    return rows;
}

LinuxScanCollection::Collected LinuxScanCollection::collect(const Request& request) {
    const Collectors& collectors = request.collectors;
    // Commands and models are left out of this number, as they bring no rules to count.
    const std::size_t ruleCollectors = (collectors.catalog ? 1 : 0) +
                                       (collectors.projects ? 1 : 0) +
                                       (collectors.inventory ? 1 : 0);
    RuleCount count(request.checks, ruleCollectors);
    auto lowered = [&request] {
        if (request.lowerMeasuring) {
            LinuxThreadPriority::lowerForMeasuring();
        }
    };
    auto kept = [&request](std::vector<FileScanRule> rules) {
        if (request.keepOverlapping || request.excluded.empty()) {
            return rules;
        }
        return filteredRules(rules, request.excluded);
    };
    // Shared by the rule collectors, each on its own thread. It ends in finished() even when there
    // is no measure function, so the count still reaches its end.
    auto measured = [&request, &count](LinuxScanBatch which, std::vector<FileScanRule> rules) {
        Batch batch{.batch = which, .rules = std::move(rules), .rows = {}, .models = {}};
        if (request.collectors.measure) {
            batch.rows = request.collectors.measure(
                batch.rules, request.selection,
                [&count](std::size_t, std::size_t) { count.measuredOne(); });
        }
        count.finished();
        return batch;
    };

    std::optional<rt::JoinHandle<Batch>> projects;
    if (collectors.projects) {
        // The tasks use this function's locals by reference, which holds because every handle is
        // joined before the function returns.
        projects.emplace(rt::spawn([&] {
            lowered();
            std::vector<FileScanRule> rules = collectors.projects(
                request.home, request.projectRoots, request.excluded, request.checks.projects);
            if (request.checks.projectsChecked) {
                request.checks.projectsChecked();
            }
            rules = kept(std::move(rules));
            // Counted after the filter, so the total holds only rules that will be measured.
            count.known(rules.size());
            return measured(LinuxScanBatch::projects, std::move(rules));
        }));
    }
    if (request.beforeMeasuring) {
        request.beforeMeasuring();
    }
    std::optional<rt::JoinHandle<Batch>> commands;
    if (collectors.commands) {
        commands.emplace(rt::spawn([&] {
            if (request.lowerMeasuring) {
                LinuxThreadPriority::lowerWorkerQueue();
            }
            // The program's end waits for the tools these started.
            rt::ProcessJobs::Job running(rt::ProcessJobs::Kind::ordinary);
            return Batch{.batch = LinuxScanBatch::commands,
                         .rules = {},
                         .rows = collectors.commands(request.selection),
                         .models = {}};
        }));
    }
    std::optional<rt::JoinHandle<Batch>> inventory;
    if (collectors.inventory) {
        inventory.emplace(rt::spawn([&] {
            lowered();
            std::vector<FileScanRule> rules =
                kept(collectors.inventory(request.home, request.customFolders));
            count.known(rules.size());
            return measured(LinuxScanBatch::inventory, std::move(rules));
        }));
    }
    auto loadModels = [&] {
        lowered();
        return collectors.models(request.home, request.environment, request.selection);
    };
    std::optional<rt::JoinHandle<LinuxLocalModels::Loaded>> models;
    if (collectors.models && request.modelsWithRules) {
        models.emplace(rt::spawn(loadModels));
    }

    // The catalog is collected and measured on the calling thread, so that thread is lowered too,
    // after the project, command and inventory tasks have been spawned.
    lowered();
    std::vector<FileScanRule> catalogRules;
    if (collectors.catalog) {
        catalogRules = kept(collectors.catalog(request.environment));
        // Must come before the wait below: this same thread does the waiting, so an uncounted
        // catalog would block it for good.
        count.known(catalogRules.size());
    }
    if (collectors.models && !models) {
        // Unless asked to overlap, the models wait for every rule.
        count.waitUntilAllKnown();
        models.emplace(rt::spawn(loadModels));
    }
    std::optional<Batch> catalog;
    if (collectors.catalog) {
        catalog = measured(LinuxScanBatch::catalog, std::move(catalogRules));
    }
    if (models) {
        if (!catalog) {
            // Without a catalog collector, an empty batch, whose default kind is the catalog,
            // carries the models.
            catalog = Batch{};
        }
        // Blocks until the models are loaded, so the catalog batch is handed on only then, even if
        // its rows were measured long before.
        catalog->models = models->join();
    }

    Collected collected;
    std::vector<FileScanSnapshot> modelRows;
    std::vector<FileScanSnapshot> commandRows;
    // Either hands the batch to the publisher whole or merges it into the result. Model and
    // command rows are set aside in the merge, because they go after all rule rows although the
    // catalog batch, which holds the models, is merged first.
    auto deliver = [&](std::optional<Batch> batch) {
        if (!batch) {
            return;
        }
        if (request.publish) {
            request.publish(std::move(*batch));
            return;
        }
        collected.rules.insert(collected.rules.end(), batch->rules.begin(), batch->rules.end());
        auto& rows = batch->batch == LinuxScanBatch::commands ? commandRows : collected.rows;
        rows.insert(rows.end(), std::make_move_iterator(batch->rows.begin()),
                    std::make_move_iterator(batch->rows.end()));
        if (batch->models) {
            collected.inventory = std::move(batch->models->inventory);
            modelRows = std::move(batch->models->rows);
        }
    };
    // A collector that was not started gives no batch, which deliver skips.
    auto joined = [](std::optional<rt::JoinHandle<Batch>>& handle) -> std::optional<Batch> {
        if (!handle) {
            return std::nullopt;
        }
        return handle->join();
    };
    // Published in the batches' order; collected with the rule rows first.
    if (request.publish) {
        deliver(std::move(catalog));
        // Each join waits for its own task, so projects that finish first are still published
        // last.
        deliver(joined(commands));
        deliver(joined(inventory));
        deliver(joined(projects));
        return collected;
    }
    deliver(std::move(catalog));
    deliver(joined(projects));
    deliver(joined(inventory));
    deliver(joined(commands));
    // The rule rows are complete here, so the rows set aside can follow: models first, then
    // commands.
    collected.rows.insert(collected.rows.end(), std::make_move_iterator(modelRows.begin()),
                          std::make_move_iterator(modelRows.end()));
    collected.rows.insert(collected.rows.end(), std::make_move_iterator(commandRows.begin()),
                          std::make_move_iterator(commandRows.end()));
    return collected;
}

}  // namespace quorvel
