#include "components/frame/sidebar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/common/account_list.h"
#include "components/frame/account_section.h"
#include "routes/route.h"
#include "server_fns/account_handover.h"
#include "text/utf8.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

// The heading shows a line of the name; the rest of a long one is cut.
constexpr std::size_t kShownNameBytes = 200;

using namespace tessarin::ui;
using routes::Route;

SidebarAccounts::SidebarAccounts()
    : owner_(use_context<AccountListOwner>()),
      accounts_(use_server_data(
          [this] {
              owner_.follow();  // read first: its changes make the list load again
              return owner_.read(retried_);
          },
          [](const Accounts& accounts) { return server_fns::encode_account_list(accounts); })),
      try_again_([this] {
          if (!retried_.begin()) return;
          spawn(retried_.slot, [this] { return retried_.run([this] { return owner_.read(); }); });
      }) {
    provide_context(tree_scroll_);
    // The area's height is asked again whenever its content changed: when
    // it was first mounted the window may not have had its final size.
    watch([this] { return tree_scroll_.layout.get(); },
          [this](std::uint64_t) {
              spawn(measure_slot_, [this] { return tree_scroll_.scroll.measure(); });
              if (!mounted_.empty()) measure_sections_soon();
          });
}

void SidebarAccounts::measure_sections_soon() const {
    spawn(sections_slot_, [this] { return measure_sections(); });
}

Task<void> SidebarAccounts::measure_sections() const {
    // The map changes as the window moves; the sections that were there
    // when the measuring started are measured.
    const auto sections = mounted_;
    std::vector<std::pair<std::size_t, double>> measured;
    measured.reserve(sections.size());
    for (const auto& [index, ref] : sections) {
        auto rect = co_await ref.bounding_rect();
        if (rect) measured.emplace_back(index, rect->height);
    }
    if (std::ranges::none_of(
            measured, [this](const auto& m) { return heights_.differs(m.first, m.second); })) {
        co_return;
    }
    // Keeps the section at the viewport's top edge where it is on the
    // screen: heights above it that turn out other than assumed would move
    // it (and the estimate of every section not yet measured moves with each
    // measurement). The position is asked last: while a scroll has not
    // reported itself yet the user is moving, and a move made from an older
    // place would pull them back, so the heights are taken without one.
    const ElementRef container = tree_scroll_.scroll.container();
    auto metrics = co_await container.scroll_metrics();
    const double top = tree_scroll_.scroll.top.peek();
    const bool settled = metrics && std::abs(metrics->scroll_top - top) < 1;
    const BlockPosition anchor = block_at(heights_, top);
    const double before = heights_.top_of(anchor.index);
    for (const auto& [index, height] : measured) heights_.set(index, height);
    const double after = heights_.top_of(anchor.index);
    if (settled && after != before && top > 0) {
        const double moved = std::max(0.0, top + after - before);
        tree_scroll_.scroll.top.set(moved);
        container.set_scroll_top(moved);
    }
    heights_version_.set(heights_version_.peek() + 1);
}

std::vector<Node> SidebarAccounts::windowed_sections(
    const std::vector<models::Account>& accounts) const {
    heights_.resize(accounts.size());
    heights_version_.get();
    const ListScroll& scroll = tree_scroll_.scroll;
    const BlockRange range =
        visible_blocks(heights_, scroll.top.get(), scroll.viewport_height(scroll.viewport.get()),
                       kAccountOverscan);
    std::erase_if(mounted_, [&](const auto& entry) {
        return entry.first < range.first || entry.first >= range.end;
    });
    auto spacer = [](double height, const char* which) {
        return div({data("spacer", which), style(fmt::format("height: {}px;", height))});
    };
    std::vector<Node> nodes;
    nodes.reserve(range.end - range.first + 2);
    nodes.push_back(spacer(range.above, "top").keyed("spacer-top"));
    for (std::size_t n = range.first; n < range.end; ++n) {
        // Keyed by position, so a section stays mounted (with its folders)
        // while the window moves past it.
        std::optional<Node> separator;
        if (n > 0) separator = div({cls("mx-3 border-t border-gray-200")});
        nodes.push_back(div({on_mounted([this, n](const ElementRef& r) {
                                mounted_[n] = r;
                                measure_sections_soon();
                            })},
                            std::move(separator),
                            component<AccountSection>({.account_id = accounts[n].id,
                                                       .account_name = text::cut_for_display(
                                                           accounts[n].name, kShownNameBytes)}))
                            .keyed(fmt::format("{}", n)));
    }
    nodes.push_back(spacer(range.below, "bottom").keyed("spacer-bottom"));
    return nodes;
}

Node SidebarAccounts::render() const {
    static const std::vector<models::Account> kNone;
    const auto& answer = retried_.value(accounts_);
    const auto& accounts = answer ? *answer : kNone;

    std::optional<Node> compose;
    if (!accounts.empty()) {
        compose = div({cls("p-3")},
                      link_to(Route(Route::Compose{}),
                              {cls("block w-full px-4 py-2 bg-blue-600 text-white text-center "
                                   "rounded-lg hover:bg-blue-700 transition-colors")},
                              "Compose"));
    }
    std::vector<Node> sections;
    if (!answer) {
        sections.push_back(
            div({cls("px-4 py-3 text-sm text-red-600"), data("part", "accounts-error")},
                p(backend_failure_heading(answer.error())),
                p({cls("mt-1 text-xs text-gray-500 break-words")}, answer.error().text()),
                retry_notice(retried_.state, try_again_)));
    }
    if (accounts.size() > kAccountWindowThreshold) {
        sections = windowed_sections(accounts);
    } else {
        for (std::size_t n = 0; n < accounts.size(); ++n) {
            if (n > 0) sections.push_back(div({cls("mx-3 border-t border-gray-200")}));
            sections.push_back(component<AccountSection>(
                {.account_id = accounts[n].id,
                 .account_name = text::cut_for_display(accounts[n].name, kShownNameBytes)}));
        }
    }
    return fragment(std::move(compose),
                    div({cls("flex-1 overflow-y-auto"), data("part", "account-list"),
                         on_mounted([this](const ElementRef& r) {
                             tree_scroll_.scroll.mounted(r);
                             spawn(measure_slot_, [this] { return tree_scroll_.scroll.measure(); });
                         }),
                         on_scroll([this](const Event& e) { tree_scroll_.scroll.on_scroll(e); },
                                   {.coalesce = true})},
                        std::move(sections)));
}

Node Sidebar::render() const {
    const char* bottom_link = "block px-3 py-1.5 text-sm text-gray-600 hover:bg-gray-100 rounded";
    return aside({cls("flex-1 bg-white flex flex-col h-full")},
                 div({cls("p-4 border-b border-gray-200")},
                     h1({cls("text-lg font-bold text-gray-800")}, "Tessarin")),
                 component<SidebarAccounts>(),
                 div({cls("mt-auto p-3 border-t border-gray-200 space-y-1")},
                     link_to(Route(Route::NewAccount{}), {cls(bottom_link)}, "Add Account"),
                     link_to(Route(Route::Settings{}), {cls(bottom_link)}, "Settings")));
}

}  // namespace tessarin::components
