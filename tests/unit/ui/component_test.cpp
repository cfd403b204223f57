/*
 * Checks when components render again, what they keep when their props change, how they find
 * context, and when watchers and effects run. The lifecycle and watcher tests set a Signal that a
 * component reads, call settle() to let the change through, then look at counters, a log or the
 * rendered nodes. Counters and logs belong to the test and reach the components as pointers in
 * their props, so the components can write to them from const methods, and equality of props
 * compares the address, not the contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/callback.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

struct Counts {
    int renders = 0;
    int mounted = 0;
    int unmounted = 0;
    int props_changed = 0;
};

// The defaulted equality covers the callback too, so a Callback that compares different counts as
// changed props even when label is the same.
struct ChildProps {
    std::string label;
    Callback<std::string> on_pick;
    Counts* counts = nullptr;
    bool operator==(const ChildProps&) const = default;
};

class Child : public Component<ChildProps> {
public:
    Node render() const override {
        ++props().counts->renders;
        // The handler reads props() when the click happens, so it passes on the label current at
        // that moment and not one captured by an earlier render.
        return button({on_click([this] { props().on_pick(props().label); })},
                      props().label + " #" + std::to_string(own.get()));
    }
    void mounted() override { ++props().counts->mounted; }
    void unmount() override { ++props().counts->unmounted; }
    void props_changed(const ChildProps&) override { ++props().counts->props_changed; }

    Signal<int> own{0};  // instance state: survives new props
};

struct ParentProps {
    Signal<std::string> label;
    Signal<int> unrelated;
    Signal<bool> fresh_callback;  // hand the child a new Callback each render
    Signal<bool> show;
    Counts* counts;
    bool operator==(const ParentProps&) const = default;
};

class Parent : public Component<ParentProps> {
public:
    Node render() const override {
        // The value is dropped; the read alone ties this render to the signal. Without it, setting
        // unrelated would not render Parent, and the test of the skipped child render would show
        // nothing.
        props().unrelated.get();
        ChildProps cp{props().label.get(), stable_, props().counts};
        // Each render with the flag on builds another Callback from this lambda, which makes the
        // child's props unequal although the body does nothing.
        if (props().fresh_callback.get()) cp.on_pick = [](std::string) {};
        return div(span(picked.get()), props().show.get() ? component<Child>(cp) : none());
    }
    Signal<std::string> picked{""};

private:
    // Built once per instance, so each render hands the child an equal callback. It captures this
    // and writes picked, which render() reads, so a pick shows up in the span.
    Callback<std::string> stable_ = [this](std::string s) { picked.set(std::move(s)); };
};

// Member order matters: props takes the address of counts, and host, declared last, is destroyed
// first, while the counters that Child writes to still exist.
struct Fixture {
    Counts counts;
    ParentProps props{Signal<std::string>("a"), Signal<int>(0), Signal<bool>(false),
                      Signal<bool>(true), &counts};
    TestHost host;
    Fixture() { host.mount<Parent>(props); }
};

TEST(Component, EqualPropsSkipTheChildsRender) {
    Fixture f;
    EXPECT_EQ(f.counts.renders, 1);
    f.props.unrelated.set(1);  // parent renders, child props unchanged
    f.host.settle();
    EXPECT_EQ(f.counts.renders, 1);
    EXPECT_EQ(f.counts.props_changed, 0);

    f.props.fresh_callback.set(true);  // a new callback is a different prop
    f.host.settle();
    EXPECT_EQ(f.counts.renders, 2);
    EXPECT_EQ(f.counts.props_changed, 1);
}

TEST(Component, NewPropsKeepTheInstanceAndItsState) {
    Fixture f;
    f.props.label.set("b");
    f.host.settle();
    EXPECT_EQ(f.host.query("button")->text(), "b #0");
    // One mount and no unmount show that the same instance took the new label.
    EXPECT_EQ(f.counts.mounted, 1);
    EXPECT_EQ(f.counts.unmounted, 0);
    EXPECT_EQ(f.counts.props_changed, 1);

    f.host.click(f.host.query("button"));  // the callback reaches the parent
    EXPECT_EQ(f.host.query("span")->text(), "b");

    f.props.show.set(false);
    f.host.settle();
    EXPECT_EQ(f.counts.unmounted, 1);
    EXPECT_EQ(f.host.query("button"), nullptr);
}

// --- context --------------------------------------------------------------

struct Theme {
    std::string name;
};

class Reader : public Component<> {
public:
    Node render() const override {
        return span(use_context<Theme>().name + "/" +
                    std::to_string(use_context<Signal<int>>().get()));
    }
};

struct ProviderProps {
    std::string theme;
    bool nested;
    bool operator==(const ProviderProps&) const = default;
};

class Provider : public Component<ProviderProps> {
public:
    // Context is provided in the constructor, before the first render creates the descendants that
    // look it up. props() can already be read here.
    Provider() {
        provide_context(Theme{props().theme});
        // The nested provider leaves out the counter, so a lookup of Signal<int> below it has to
        // go on to the outer one.
        if (!props().nested) provide_context(counter);
    }
    Node render() const override {
        // The inner Provider gets nested = true and so renders no further one, which ends the
        // recursion. It comes before this level's Reader, so the inner span is first in document
        // order.
        return div(props().nested ? none() : component<Provider>({"inner", true}),
                   component<Reader>());
    }
    Signal<int> counter{7};
};

TEST(Component, ContextIsFoundByTypeInTheNearestAncestor) {
    TestHost host;
    host.mount<Provider>({"outer", false});
    auto spans = host.query_all("span");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0]->text(),
              "inner/7");  // Theme from the inner provider, counter from the outer
    EXPECT_EQ(spans[1]->text(), "outer/7");
}

class Orphan : public Component<> {
public:
    Node render() const override { return span(use_context<Theme>().name); }
};

TEST(Component, MissingContextIsAnError) {
    TestHost host;
    // The exception comes out of mount() itself, because the first render runs inside that call.
    EXPECT_THROW(host.mount<Orphan>(), std::logic_error);
}

// --- effects and watchers -------------------------------------------------

struct WatchProps {
    std::string id;
    Signal<int> source;
    std::vector<std::string>* log;
    bool operator==(const WatchProps&) const = default;
};

class Watching : public Component<WatchProps> {
public:
    Watching() {
        watch([this] { return props().id; },
              [this](const std::string& id) { props().log->push_back("watch " + id); });
        // Integer division makes the watched value coarser than the signal: 3 and 5 both give 0,
        // 12 gives 1.
        watch([this] { return props().source.get() / 10; },
              [this](int tens) { props().log->push_back("tens " + std::to_string(tens)); });
        effect(
            [this] { props().log->push_back("effect " + std::to_string(props().source.get())); });
    }
    Node render() const override { return span(props().id); }
};

TEST(Component, WatchersAndEffectsRunAfterFirstRenderAndOnChange) {
    std::vector<std::string> log;
    Signal<int> source(3);
    TestHost host;
    host.mount<Watching>({"1", source, &log});
    EXPECT_EQ(log, (std::vector<std::string>{"watch 1", "tens 0", "effect 3"}));

    log.clear();
    source.set(5);  // same tens: the watcher compares values and stays quiet
    host.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"effect 5"}));

    log.clear();
    source.set(12);
    host.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"tens 1", "effect 12"}));

    log.clear();
    host.mount_node(none());
    source.set(40);  // unmounted: nothing runs
    host.settle();
    EXPECT_TRUE(log.empty());
}

// One write reaches Watching by two ways: Outer renders and passes the id "2" instead of "1", and
// Watching reads the same source itself. Each callback must still log just once, with 100 / 10 =
// 10 for the tens.
TEST(Component, WatcherOnPropsRunsWhenTheParentChangesThem) {
    std::vector<std::string> log;
    Signal<int> source(0);
    TestHost host;
    struct Outer : Component<WatchProps> {
        Node render() const override {
            WatchProps p = props();
            p.id = std::to_string(props().source.get() >= 100 ? 2 : 1);
            return component<Watching>(p);
        }
    };
    host.mount<Outer>({"", source, &log});
    log.clear();
    source.set(100);
    host.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"watch 2", "tens 10", "effect 100"}));
}

}  // namespace
}  // namespace tessarin::ui
