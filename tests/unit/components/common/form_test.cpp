// The form record: edits, late fills that yield to the user's edits, and the
// save's start with its check.

#include "components/common/form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessarin::components {
namespace {

struct Letter {
    std::string to;
    std::string subject;
    int copies = 1;

    bool operator==(const Letter&) const = default;
};

// Counts the wake-ups of a reader subscribed to the form's record.
struct Reader : ui::detail::Observer {
    int woken = 0;
    void dependency_changed() override { ++woken; }
    void read(const Form<Letter>& form) {
        clear_dependencies();
        ui::detail::TrackingScope scope(this);
        (void)form.get();
    }
};

TEST(Form, AnEditChangesItsFieldAndWakesReadersOnlyWhenTheValueDiffers) {
    Form<Letter> form;
    Reader reader;
    reader.read(form);

    form.edit(&Letter::to, std::string("ann@example.com"));
    EXPECT_EQ(reader.woken, 1);
    EXPECT_EQ(form.peek(), (Letter{.to = "ann@example.com"}));

    reader.read(form);
    form.edit(&Letter::to, std::string("ann@example.com"));
    form.edits (&Letter::copies)(1);
    EXPECT_EQ(reader.woken, 1);

    form.edits (&Letter::copies)(3);
    EXPECT_EQ(reader.woken, 2);
    EXPECT_EQ(form.peek().copies, 3);
}

TEST(Form, AFillThatArrivesLateLeavesWhatTheUserWrote) {
    Form<Letter> form;
    form.edit(&Letter::subject, std::string("mine"));
    // Edited back to what it was is still edited.
    form.edit(&Letter::to, std::string());

    form.prefill(&Letter::subject, std::string("Re: theirs"));
    form.prefill(&Letter::to, std::string("bob@example.com"));
    form.prefill(&Letter::copies, 2);
    EXPECT_EQ(form.peek(), (Letter{.to = "", .subject = "mine", .copies = 2}));

    // A record read afresh forgets the edits before it.
    form.reset(Letter{});
    form.prefill(&Letter::subject, std::string("Re: theirs"));
    EXPECT_EQ(form.peek().subject, "Re: theirs");
    EXPECT_FALSE(form.edited(&Letter::subject));
}

TEST(Form, ASaveStartsOncePassesItsCheckFirstAndShowsTheProblem) {
    Form<Letter> form(Letter{}, [](const Letter& l) -> std::optional<std::string> {
        if (l.to.empty()) return "A recipient is required";
        return std::nullopt;
    });
    form.succeed("Saved earlier.");

    EXPECT_FALSE(form.begin_save());
    EXPECT_EQ(form.peek_status(), (FormStatus{"A recipient is required", false}));
    EXPECT_FALSE(form.peek_saving());

    form.edit(&Letter::to, std::string("ann@example.com"));
    EXPECT_TRUE(form.begin_save());
    EXPECT_TRUE(form.peek_saving());
    // The message stays until the page says otherwise.
    EXPECT_EQ(form.peek_status(), (FormStatus{"A recipient is required", false}));
    EXPECT_FALSE(form.begin_save());

    form.save_failed("Error: refused");
    EXPECT_FALSE(form.peek_saving());
    EXPECT_EQ(form.peek_status(), (FormStatus{"Error: refused", false}));
    EXPECT_TRUE(form.begin_save());
}

}  // namespace
}  // namespace tessarin::components
