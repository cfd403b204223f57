/** Utility classes are collected from the class names written in the C++ components. */
module.exports = {
  content: ["./src/**/*.{cpp,h}"],
  theme: { extend: {} },
  plugins: [],
};
