// The message view's download: the chip's answer reaches the window's
// attachment sink as the back end gave it, and a failed fetch reaches nothing.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/reader/attachment_sink.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using nlohmann::json;
using testing::kWorkAccountId;

// The window's root as far as the download goes: it provides the sink.
struct WithDownloadsProps {
    // The sink built in SetUp travels in here. The defaulted comparison needs this type to have an
    // equality of its own.
    AttachmentDownloads downloads;
    bool operator==(const WithDownloadsProps&) const = default;
};

class WithDownloads : public ui::Component<WithDownloadsProps> {
public:
    // The context is provided during construction, so it is in place before render puts the
    // router, and the view under it, on the page.
    WithDownloads() { provide_context(props().downloads); }
    ui::Node render() const override {
        // The route decides what appears below, so the path given to mount_root is what brings up
        // the message view.
        return ui::component<ui::Router<routes::Route>>({.render = &render_route});
    }
};

class EmailViewDownload : public testing::FrameTest {
protected:
    // The message is stored before the mount, since the view needs it once the route opens.
    // Waiting for the chip as well as the text lets the tests click the query's result without a
    // null check.
    void SetUp() override {
        reset();
        backend().put("emails", {{"folder_id", testing::kWorkInboxId},
                                 {"emails",
                                  {{{"id", 700},
                                    {"subject", "Files"},
                                    {"from", "f@x.example"},
                                    {"body_text", "see attached"},
                                    {"attachments",
                                     {{{"filename", "it's a \\ name.txt"},
                                       {"content_type", "text/plain"},
                                       {"text", "hello"}}}}}}}});
        const AttachmentDownloads downloads{std::make_shared<const AttachmentSink>(
            [this](models::AttachmentData data, AttachmentSaved done) {
                // The data is recorded before the outcome is reported, so a save that fails is
                // counted in handed_ too. An empty save_error_ reports success.
                handed_.push_back(data);
                done(save_error_);
            })};
        mount_root<WithDownloads>(fmt::format("/account/{}/email/700", kWorkAccountId),
                                  {.downloads = downloads});
        wait_text("see attached");
        wait([&] { return host().query("[data-part=attachments] button") != nullptr; }, "the chip");
    }

    // Kept in order of arrival, one entry for each call of the sink.
    std::vector<models::AttachmentData> handed_;
    // Read when the sink runs, so a test can change the outcome between two clicks.
    std::optional<std::string> save_error_;
};

TEST_F(EmailViewDownload, TheChipHandsTheAnswerToTheSink) {
    host().click(host().query("[data-part=attachments] button"));
    wait([&] { return !handed_.empty(); }, "the attachment");
    ASSERT_EQ(handed_.size(), 1u);
    // The apostrophe and the backslash in the name must arrive as they were stored, with no
    // escaping added on the way.
    EXPECT_EQ(handed_[0], (models::AttachmentData{"aGVsbG8=", "it's a \\ name.txt", "text/plain"}));
    EXPECT_TRUE(host().scripts().empty()) << "nothing goes through the page";
    EXPECT_NE(host().find_text("see attached"), nullptr) << "the view stays";
}

TEST_F(EmailViewDownload, AFailedFetchHandsOverNothingAndSaysSoBesideTheChip) {
    backend().fail("get_attachment_with_data", 500, "gone");
    host().click(host().query("[data-part=attachments] button"));
    wait([&] { return calls("get_attachment_with_data") == 1; }, "the request");
    // Counting the request does not show that its answer was dealt with. Draining first gives a
    // wrong hand-over the time to happen before the check for emptiness.
    drain();
    EXPECT_TRUE(handed_.empty());
    wait_text("Could not save it's a \\ name.txt: error running server function: gone");
}

TEST_F(EmailViewDownload, AFailedSaveShowsBesideTheChipUntilASaveSucceeds) {
    save_error_ = "cannot create /d/x: No space left on device";
    host().click(host().query("[data-part=attachments] button"));
    const std::string shown =
        "Could not save it's a \\ name.txt: cannot create /d/x: No space left on device";
    wait_text(shown);
    // The selector ties the message to the attachments part, so an error shown elsewhere on the
    // page would not pass.
    EXPECT_NE(host().query("[data-part=attachments] span.text-red-600"), nullptr);

    save_error_.reset();
    host().click(host().query("[data-part=attachments] button"));
    // Two, because the failed save was recorded as well: the first click left one entry and this
    // click adds the second.
    wait([&] { return handed_.size() == 2; }, "the second save");
    // The sink has been called by now, but the view may still have to redraw. Without this the old
    // message could be found on a page about to drop it.
    drain();
    EXPECT_EQ(host().find_text(shown), nullptr);
}

}  // namespace
}  // namespace tessarin::components
