// Long folder trees in the sidebar draw only the lines near its viewport:
// two accounts' trees in the one scrolling area, each windowed against where
// its own lines start, against the fake back end.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "components/frame/folder_node.h"
#include "components/frame/folder_tree.h"
#include "components/frame/tree_node.h"
#include "routes/route.h"
#include "ui/engine/router.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kPersonalAccountId;
using testing::kWorkAccountId;
using ui::MemNode;

json folder(long long id, const std::string& name, int unread = 0) {
    return {{"id", id},         {"name", name},          {"path", name}, {"folder_type", "Custom"},
            {"total_count", 5}, {"unread_count", unread}};
}

// `count` folders on the top level named prefix0, prefix1, ...
json flat_folders(const std::string& prefix, int count, long long first_id) {
    json folders = json::array();
    for (int n = 0; n < count; ++n)
        folders.push_back(folder(first_id + n, prefix + std::to_string(n)));
    return folders;
}

// Where the page puts things: the scrolling area's top edge in the window,
// its viewport, how far it is scrolled, and where each tree's first line
// starts within its content (the trees in document order).
struct Page {
    double container_y = 120;
    double viewport = 640;
    double scroll_top = 0;
    std::vector<double> tree_tops;
};

class SidebarWindow : public testing::FrameTest {
protected:
    MemNode* container() { return host().query("aside div.flex-1.overflow-y-auto"); }
    std::vector<MemNode*> navs() { return host().query_all("aside nav"); }
    // The names of the lines a tree draws.
    std::vector<std::string> names(std::size_t tree) {
        std::vector<std::string> out;
        for (auto* line : navs().at(tree)->children()) {
            if (line->has_class("row-spacer") || !line->attr("style")) continue;
            // A link's name follows its icon; a grouping name follows "📂".
            const MemNode* name = line->tag() == "a" ? line->children().front()->children().back()
                                                     : line->children().back();
            out.push_back(name->text());
        }
        return out;
    }
    std::vector<std::string> spacers(std::size_t tree) {
        std::vector<std::string> out;
        for (auto* line : navs().at(tree)->children()) {
            if (line->has_class("row-spacer")) out.push_back(*line->attr("style"));
        }
        return out;
    }
    // Answers the trees' questions about the page until none is left.
    void answer(const Page& page) {
        for (int round = 0; round < 50; ++round) {
            drain(5ms);
            const auto scrolls = host().pending_scroll_queries();
            const auto rects = host().pending_rects();
            if (scrolls.empty() && rects.empty()) return;
            for (const auto& q : scrolls) {
                ASSERT_EQ(q.element, container()->id());
                host().resolve_scroll(q.query_id, {page.scroll_top, 1e6, page.viewport});
            }
            const auto tops = host().query_all("[data-spacer=\"top\"]");
            for (const auto& q : rects) {
                if (q.element == container()->id()) {
                    host().resolve_rect(q.query_id, {0, page.container_y, 256, page.viewport});
                    continue;
                }
                std::size_t tree = 0;
                while (tree < tops.size() && tops[tree]->id() != q.element) ++tree;
                ASSERT_LT(tree, page.tree_tops.size()) << "a rectangle of something else";
                host().resolve_rect(
                    q.query_id,
                    {8, page.container_y + page.tree_tops[tree] - page.scroll_top, 240, 0});
            }
            host().settle();
        }
        FAIL() << "the trees kept asking";
    }
    void scroll(double top, double viewport = 640) {
        ui::Event e;
        e.scroll_top = top;
        e.client_height = viewport;
        host().fire(container(), ui::EventType::Scroll, e);
    }
    void open(json work, json personal) {
        reset({{"folders", 0}});
        backend().put("folders", {{"account_id", kWorkAccountId}, {"folders", std::move(work)}});
        backend().put("folders",
                      {{"account_id", kPersonalAccountId}, {"folders", std::move(personal)}});
        mount("/");
        wait(
            [&] {
                return navs().size() == 2 && !host().find_text("Syncing folders…") &&
                       !host().find_text("Loading folders…");
            },
            "both trees, synced");
    }
    // A tree's window: the names prefix<first> to prefix<end - 1>, and
    // spacers standing for the lines before and after it.
    void expect_window(std::size_t tree, const std::string& prefix, int count, int first, int end,
                       const std::string& what) {
        const auto shown = names(tree);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(end - first)) << what;
        EXPECT_EQ(shown.front(), prefix + std::to_string(first)) << what;
        EXPECT_EQ(shown.back(), prefix + std::to_string(end - 1)) << what;
        EXPECT_EQ(spacers(tree),
                  (std::vector<std::string>{fmt::format("height: {}px;", first * 32),
                                            fmt::format("height: {}px;", (count - end) * 32)}))
            << what;
    }
};

TEST_F(SidebarWindow, TwoLongTreesInOneScrollingAreaEachWindowAgainstWhereTheirLinesStart) {
    open(flat_folders("W", 3000, 1), flat_folders("P", 1000, 5001));
    // The trees' lines as the page lays them out: the second account's
    // below the 3000 lines of the first and its own name.
    Page page;
    page.tree_tops = {60, 60 + 3000 * 32 + 100};
    answer(page);
    // 640 px show 20 lines of the first tree, 20 more below; the second
    // tree lies far below the viewport and draws only its first lines.
    expect_window(0, "W", 3000, 0, 39, "the top");
    expect_window(1, "P", 1000, 0, 20, "the top");

    struct Case {
        const char* what;
        double top;
        int first0, end0, first1, end1;
    };
    const double second = page.tree_tops[1];
    const std::vector<Case> cases = {
        {"the middle of the first tree", 60 + 1500 * 32, 1480, 1540, 0, 20},
        {"its end and the start of the second", second - 320, 2973, 3000, 0, 30},
        {"the second tree's middle", second + 500 * 32, 2980, 3000, 480, 540},
        {"the end", second + 1000 * 32 - 640 + 12, 2980, 3000, 960, 1000},
        {"back to the top", 0, 0, 39, 0, 20},
    };
    for (const auto& c : cases) {
        page.scroll_top = c.top;
        scroll(c.top);
        answer(page);
        expect_window(0, "W", 3000, c.first0, c.end0, c.what);
        expect_window(1, "P", 1000, c.first1, c.end1, c.what);
    }

    // The first account's status line pushes the second tree down: it asks
    // again where its lines start and follows.
    page.scroll_top = second + 500 * 32;
    scroll(page.scroll_top);
    answer(page);
    host().click(host().query_all("button[title]").at(0));
    wait([&] { return host().query("div.bg-blue-50") != nullptr; }, "the status line");
    page.tree_tops[1] += 20 * 32;
    answer(page);
    expect_window(1, "P", 1000, 460, 520, "below the status line");
}

TEST_F(SidebarWindow, WindowedLinesAreTheLinesTheTreeDrawsAndTheyLinkToTheirFolders) {
    // Nested names, a grouping name without a folder, a path deeper than the
    // nesting limit and unread counts, 302 lines in all.
    json work = json::array();
    std::string deep = "Deep";
    for (int n = 1; n < 100; ++n) deep += "/L" + std::to_string(n);
    work.push_back(folder(1, deep));
    for (int n = 0; n < 100; ++n) {
        work.push_back(folder(100 + n, fmt::format("Clients/C{}/Mail", n), n % 4));
    }
    work.push_back(folder(300, "INBOX", 3));
    open(work, flat_folders("P", 3, 5001));
    ASSERT_EQ(spacers(0).size(), 2u) << "302 lines are windowed";

    // A viewport taller than the tree draws all of it, line for line as the
    // tree of nodes draws it.
    Page page;
    page.viewport = 20000;
    page.tree_tops = {60, 20000};
    scroll(0, page.viewport);
    answer(page);
    EXPECT_EQ(spacers(0), (std::vector<std::string>{"height: 0px;", "height: 0px;"}));
    std::string windowed;
    for (auto* line : navs().at(0)->children()) {
        if (!line->has_class("row-spacer")) windowed += line->outer_html();
    }

    static SharedFolderTree tree;
    std::vector<models::Folder> folders;
    for (const auto& f : work) {
        folders.push_back({.id = f["id"].get<std::int64_t>(),
                           .name = f["name"].get<std::string>(),
                           .path = f["path"].get<std::string>(),
                           .total_count = 5,
                           .unread_count = f["unread_count"].get<std::int32_t>()});
    }
    tree = share_folder_tree(build_folder_tree(folders));
    ui::TestHost nodes;
    nodes.mount<ui::Router<routes::Route>>({.render = [](const routes::Route&, std::size_t level) {
        std::vector<ui::Node> top;
        if (level > 0) return ui::none();
        for (const auto& node : *tree) {
            top.push_back(
                ui::component<FolderNode>({.account_id = kWorkAccountId,
                                           .node = std::shared_ptr<const TreeNode>(tree, &node)}));
        }
        return ui::fragment(std::move(top));
    }});
    EXPECT_EQ(folder_lines(*tree).size(), 302u);
    EXPECT_EQ(windowed, nodes.html());
    tree.reset();

    // A windowed line opens its folder.
    auto* inbox =
        host().query(fmt::format("nav a[href=\"/account/{}/folder/300\"]", kWorkAccountId));
    ASSERT_NE(inbox, nullptr);
    EXPECT_TRUE(host().click(inbox).default_prevented);
    wait([&] { return host().find_text("Select a folder to view emails") == nullptr; },
         "the folder view");
}

TEST_F(SidebarWindow, TwoHundredLinesAreAllDrawnAndOneMoreStartsTheWindow) {
    open(flat_folders("W", 200, 1), flat_folders("P", 201, 5001));
    EXPECT_TRUE(spacers(0).empty());
    EXPECT_EQ(names(0).size(), 200u);
    EXPECT_EQ(spacers(1).size(), 2u);
    EXPECT_LT(names(1).size(), 201u);
}

}  // namespace
}  // namespace tessarin::components
