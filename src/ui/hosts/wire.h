#pragma once

// The names of the codes and flags of the page's wire form, the same names
// as assets/bridge.js gives them. The form itself is in docs/wire-format.md.

#include <cstdint>

namespace tessarin::ui::wire {

// Operations, C++ -> page: the first element of each op.
inline constexpr char kOpCreate[] = "c";
inline constexpr char kOpMove[] = "m";
inline constexpr char kOpRemove[] = "r";
inline constexpr char kOpSetAttr[] = "a";
inline constexpr char kOpRemoveAttr[] = "d";
inline constexpr char kOpSetText[] = "t";
inline constexpr char kOpSetProp[] = "p";
inline constexpr char kOpListen[] = "l";
inline constexpr char kOpScript[] = "s";
inline constexpr char kOpEval[] = "e";
inline constexpr char kOpRectQuery[] = "q";
inline constexpr char kOpScrollQuery[] = "g";
inline constexpr char kOpFocus[] = "f";
inline constexpr char kOpBlur[] = "b";
inline constexpr char kOpScrollIntoView[] = "v";
inline constexpr char kOpSetScrollTop[] = "y";

// A created node's header: string << kNodeFlagBits | flags.
inline constexpr std::uint64_t kNodeText = 1;
inline constexpr std::uint64_t kNodeRaw = 2;
inline constexpr std::uint64_t kNodeId = 4;       // the id follows
inline constexpr std::uint64_t kNodeSvg = 8;      // SVG namespace
inline constexpr std::uint64_t kNodeExtras = 16;  // props and listeners follow
inline constexpr int kNodeFlagBits = 5;

// A boolean property value in a created subtree (strings are refs >= 0).
inline constexpr int kPropFalse = -1;
inline constexpr int kPropTrue = -2;

}  // namespace tessarin::ui::wire
