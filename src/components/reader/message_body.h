#pragma once

// A message's body as the message view shows it: cut into pieces that are
// added to the page a few at a time, so that a large body paints its
// beginning at once and never holds the page for long.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/engine/component.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// Bodies above this are not shown: laying out more would take the page
// seconds and hundreds of megabytes, whatever the pacing.
inline constexpr std::size_t kMaxShownBodyBytes = 16u * 1024 * 1024;
// Bodies up to this size are cleaned where the message arrives; larger ones
// on the background pool.
inline constexpr std::size_t kInlineBodyBytes = 64u * 1024;
// How much of a large body is cleaned and shown before the whole.
inline constexpr std::size_t kBeginningBytes = 32u * 1024;
// About how much of a body one piece holds.
inline constexpr std::size_t kBodyPieceBytes = 16u * 1024;
// About how much the body's first piece holds at most: the first screen.
inline constexpr std::size_t kFirstPieceBytes = 4u * 1024;
// How deep the pieces may rebuild elements around pieces of their content.
inline constexpr std::size_t kMaxRebuiltDepth = 24;
// Tables up to this size stay whole; a larger one is shown as tables of
// about kTableSectionBytes of its rows each.
inline constexpr std::size_t kWholeTableBytes = 64u * 1024;
inline constexpr std::size_t kTableSectionBytes = 32u * 1024;
// How many blocks of pieces the page gets side by side at most.
inline constexpr std::size_t kBlocksPerGroup = 32;

// One piece: a leaf holds cleaned HTML (or plain text for a text body); an
// element is rebuilt around pieces of its content when its content is too
// large for one piece.
struct BodyPiece {
    std::string tag;  // empty: a leaf
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<BodyPiece> children;
    std::shared_ptr<const std::string> content;
    // Where the piece starts in the cleaned body; it is shown once the
    // revealed length has passed it.
    std::size_t start = 0;
    // One of several leaves cut from one run of text. The page shows it as a
    // block of its own (the cut is at a blank or a line end, so the text
    // reads the same): in one line box the page would lay out the whole run
    // again for each piece added.
    bool text_block = false;
};

struct BodyPlan {
    enum class Kind { html, text, none, too_large };
    Kind kind = Kind::none;
    std::vector<BodyPiece> pieces;
    std::size_t size = 0;  // bytes of the cleaned body (too_large: of the received one)
    // The beginning of a larger body: laid out in blocks as the whole will be.
    bool beginning = false;
    // Shown in blocks of pieces, not as the body's markup as it stands.
    bool in_blocks() const { return pieces.size() > 1 || beginning; }
};

// Cleaned HTML (as clean_email_html writes it) cut into pieces, the first
// of them holding at most `first_piece_bytes`. Where the markup is not as
// that writer writes it, the range stays one piece.
std::vector<BodyPiece> split_html(std::string_view cleaned,
                                  std::size_t piece_bytes = kBodyPieceBytes,
                                  std::size_t first_piece_bytes = kBodyPieceBytes);
// Plain text cut into pieces, at line ends where there are any.
std::vector<BodyPiece> split_text(std::string_view text, std::size_t piece_bytes = kBodyPieceBytes,
                                  std::size_t first_piece_bytes = kBodyPieceBytes);

// What the view shows for a message's two bodies: the HTML cleaned when
// there is one (even empty), else the text, else nothing.
BodyPlan plan_body(const std::optional<std::string>& html, const std::optional<std::string>& text);

// The plan of the body's first `raw_bytes` only (cut after a tag), shown
// while the whole is being cleaned: its pieces are the whole's first ones
// (the last, which the cut shortened, is left out).
BodyPlan plan_body_beginning(const std::optional<std::string>& html,
                             const std::optional<std::string>& text,
                             std::size_t raw_bytes = kBeginningBytes);

// How much of a body is shown first.
std::size_t first_reveal();
// How much more the page gets at a time after that: the step grows or
// shrinks with the time the page took over the last one, so that no step
// holds the page much beyond 30 ms.
inline constexpr std::size_t kFirstRevealStep = 32u * 1024;
inline constexpr std::size_t kMinRevealStep = kBodyPieceBytes;
inline constexpr std::size_t kMaxRevealStep = 256u * 1024;
// What an unreadable answer of the page counts as.
inline constexpr double kSlowFrameMs = 100;
std::size_t next_step(std::size_t step, double frame_ms);

struct MessageBodyProps {
    std::shared_ptr<const BodyPlan> plan;
    bool operator==(const MessageBodyProps& other) const { return plan == other.plan; }
};

// The body block of the message view. It shows the first pieces of the plan
// at once and adds more after each frame the page has painted; where no
// page paints (the listener's string rendering), it shows everything.
class MessageBody : public ui::Component<MessageBodyProps> {
public:
    MessageBody();
    ui::Node render() const override;
    void props_changed(const MessageBodyProps& previous) override;

private:
    // Shows at least `shown` bytes of the plan, and more after each frame.
    void start(std::size_t shown);
    ui::Task<void> reveal();

    ui::Signal<std::size_t> revealed_{0};
    ui::TaskSlot reveal_slot_;
};

}  // namespace tessarin::components
