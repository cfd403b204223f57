#pragma once

// Classes that more than one piece of the account form draws with.

namespace tessarin::components {

inline constexpr const char* kFormPrimaryButton =
    "px-4 py-2 text-sm bg-blue-600 text-white rounded-lg hover:bg-blue-700 transition-colors "
    "disabled:opacity-50";

}  // namespace tessarin::components
