#pragma once

#include <cstdint>
#include <expected>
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
#include "ui/engine/memo.h"
#include "ui/engine/resource.h"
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
    // `rows` with their refine texts, taken from `before` (if any) for the
    // rows whose texts are the same there.
    static Results with_refine_texts(const std::vector<models::EmailSummary>& rows,
                                     const Results& before);
    // The rows the refine text keeps, as indices into the rows, in order.
    EmailRowOrder refined() const;
    using SearchKey = std::pair<std::string, std::int64_t>;
    // The saved search's name; its rows go into the list.
    ui::Task<std::expected<std::string, std::string>> load(SearchKey key) const;
    ui::Task<void> remove(std::string account_id, std::int64_t search_id) const;
    void on_key(const ui::Event& e) const;

    // The search run for the page's account and id: the load for another one
    // replaces it, so a late answer never lands under the wrong search.
    ui::Resource<std::string> search_ =
        use_resource([this] { return SearchKey(props().account_id, search_id()); },
                     [this](const SearchKey& key) { return load(key); });

    ui::Callback<std::int64_t, double, double> ignore_context_menu_ = [](std::int64_t, double,
                                                                         double) {};

    // The rows with their refine texts, made once per list of rows.
    ui::Memo<Results> results_{[this, last = Results()]() mutable {
        last = with_refine_texts(*list_.rows.get(), last);
        return last;
    }};
    ui::Memo<EmailRowOrder> shown_{[this] { return refined(); }};
};

}  // namespace tessarin::components
