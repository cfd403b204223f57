/** Utility classes are collected from the class names written in the C++ components. */
module.exports = {
  content: ["./src/**/*.{cpp,h}"],
  // "!container" is C++ ("if (!container)"), not a class.
  blocklist: ["!container"],
  theme: { extend: {} },
  plugins: [],
};
