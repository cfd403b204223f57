#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/email_outcome.h"
#include "components/common/email_rows.h"
#include "components/email_list/email_list_page.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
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
class FilterViewPage : public EmailListPage<FilterViewPageProps> {
public:
    FilterViewPage();
    void props_changed(const FilterViewPageProps& previous) override;
    ui::Node render() const override;

private:
    using Results = std::shared_ptr<const std::vector<FilterResult>>;

    std::int64_t search_id() const;
    void start_load() const;
    // The rows with their refine texts.
    Results results() const;
    // The shown rows, as indices into the rows, in order.
    const EmailRowOrder& shown() const;
    ui::Task<void> load(std::string account_id, std::int64_t search_id) const;
    ui::Task<void> remove(std::string account_id, std::int64_t search_id) const;
    void on_key(const ui::Event& e) const;

    ui::Signal<std::string> filter_name_{std::string()};
    // Loads for one saved search; the load for another one replaces it, so
    // a late answer never lands under the wrong search.
    ui::TaskSlot search_slot_;

    ui::Callback<std::int64_t, double, double> ignore_context_menu_ = [](std::int64_t, double,
                                                                         double) {};

    // The rows with their refine texts, made once per list of rows.
    mutable EmailRowList results_for_;
    mutable Results results_;
    // The shown rows computed last, with the results they were computed from
    // (held, so that later results cannot take their address).
    mutable Results shown_for_;
    mutable std::string shown_refine_;
    mutable EmailRowOrder shown_;
};

}  // namespace tessarin::components
