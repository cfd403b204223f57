#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/email_outcome.h"
#include "components/common/email_rows.h"
#include "components/common/row_selection.h"
#include "components/common/shared_values.h"
#include "components/common/split_pane.h"
#include "components/common/windowed_rows.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/load_state.h"
#include "ui/engine/selector.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using FilterViewPageProps = routes::Route::FilterView;

// A result row with its texts lower-cased once, for refining.
struct FilterResult {
    models::EmailSummary email;
    std::string subject;
    std::string address;
    std::string name;

    bool operator==(const FilterResult&) const = default;
};

// The rows whose subject, sender address or sender name contains `refine`
// (lower-cased, not trimmed); all of them for an empty text.
std::vector<const FilterResult*> refine_results(const std::vector<FilterResult>& results,
                                                const std::string& refine);

// The results of one saved search.
class FilterViewPage : public ui::Component<FilterViewPageProps> {
public:
    FilterViewPage();
    void props_changed(const FilterViewPageProps& previous) override;
    ui::Node render() const override;

private:
    using Results = std::shared_ptr<const std::vector<FilterResult>>;

    std::int64_t search_id() const;
    void start_load() const;
    // The shown rows, as indices into results_, in order.
    const EmailRowOrder& shown() const;
    ui::Task<void> load(std::string account_id, std::int64_t search_id) const;
    ui::Task<void> remove(std::string account_id, std::int64_t search_id) const;
    void on_key(const ui::Event& e) const;
    void apply(const EmailOutcome& outcome) const;

    SplitPaneMode split_pane_mode_ = use_context<SplitPaneMode>();
    ui::Signal<std::string> refine_text_{std::string()};
    ui::Signal<Results> results_{std::make_shared<const std::vector<FilterResult>>()};
    // The same rows as results_, as the row component takes them.
    ui::Signal<EmailRowList> emails_{std::make_shared<const std::vector<models::EmailSummary>>()};
    // The search runs; why it failed last, shown only while there are no rows.
    ui::LoadState loads_;
    ui::Signal<std::string> filter_name_{std::string()};
    RowSelection selection_;
    SplitPane split_;
    // Loads for one saved search; the load for another one replaces it, so
    // a late answer never lands under the wrong search.
    ui::TaskSlot load_slot_;
    ui::TaskSlot measure_slot_;
    ListScroll scroll_;

    ui::Callback<std::int64_t> select_ = [this](std::int64_t id) { selection_.selected.set(id); };
    ui::Callback<std::int64_t, double, double> ignore_context_menu_ = [](std::int64_t, double,
                                                                         double) {};
    ui::Callback<> close_ = [this] { selection_.selected.set(std::nullopt); };
    ui::Callback<EmailOutcome> outcome_ = [this](EmailOutcome outcome) { apply(outcome); };

    // The shown rows computed last, with the results they were computed from
    // (held, so that later results cannot take their address).
    mutable Results shown_for_;
    mutable std::string shown_refine_;
    mutable EmailRowOrder shown_;
};

}  // namespace tessarin::components
