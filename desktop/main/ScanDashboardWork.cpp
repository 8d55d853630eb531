/*
 * Carries out a transition's effects by sending each one, in list order, to the object that owns
 * that kind of work. std::visit picks the lambda whose parameter is the type the variant holds:
 * scan, cache, notice and log effects go to the window, clean-up, app-data and setting effects to
 * the flow. The list is taken by value because its effects are moved from as they are handed on.
 */
#include "desktop/main/ScanDashboardWork.hpp"

#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

namespace {

// Joins several lambdas into one callable; the using line puts their call operators in one
// overload set, as calls would otherwise be ambiguous between the bases.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

void runEffects(const CleanupFlow& flow, ScanDashboardWork& window, ScanDashboardEffects effects) {
    for (ScanDashboardEffect& effect : effects) {
        std::visit(
            Overloaded{
                [&window](scan_effect::RunScan& scan) { window.run(std::move(scan)); },
                [&window](scan_effect::RunEstimate& estimate) { window.run(std::move(estimate)); },
                [&window](scan_effect::SaveScanCache& save) { window.run(std::move(save)); },
                [&window](scan_effect::Notify& notify) { window.run(std::move(notify)); },
                [&window](scan_effect::ReloadFooter& footer) { window.run(footer); },
                [&window](scan_effect::NameDisclosures& names) { window.run(names); },
                [&window](scan_effect::Launch& launch) { window.run(launch); },
                [&window](scan_effect::Log& log) { window.run(std::move(log)); },
                [&window](scan_effect::Timing& timing) { window.run(std::move(timing)); },
                [&flow](scan_effect::PrepareClean& prepare) { flow.run(std::move(prepare)); },
                [&flow](scan_effect::CloseApp& close) { flow.run(std::move(close)); },
                [&flow](scan_effect::Recheck& recheck) { flow.run(std::move(recheck)); },
                [&flow](scan_effect::RunClean& run) { flow.run(std::move(run)); },
                [&flow](scan_effect::PlanAppData& plan) { flow.run(std::move(plan)); },
                [&flow](scan_effect::CheckAppData& check) { flow.run(std::move(check)); },
                [&flow](scan_effect::WriteSetting& write) { flow.run(std::move(write)); },
            },
            effect);
    }
}

}  // namespace quorvel
