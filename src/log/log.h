#pragma once

#include <memory>
#include <string_view>

#include "log/field.h"
#include "log/level.h"
#include "log/subscriber.h"

namespace tessarin::log {

// Makes `subscriber` the process-wide one; it stays until the process ends.
// A second call throws Panic("Unable to install global subscriber") and
// keeps the first. Before any install, events go nowhere.
void install(std::unique_ptr<Subscriber> subscriber);

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message,
          const Fields& fields = {});

inline void trace(std::string_view target, std::string_view message, const Fields& fields = {}) {
    emit(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, const Fields& fields = {}) {
    emit(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, const Fields& fields = {}) {
    emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, const Fields& fields = {}) {
    emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, const Fields& fields = {}) {
    emit(Level::Error, target, message, fields);
}

}  // namespace tessarin::log

// The macros skip building the message and fields when the event is
// filtered out:
//   TLOG_INFO("tessarin::main", "starting tessarin", {{"data_dir", dir}});
#define TLOG_EVENT(level, target, ...)                             \
    do {                                                           \
        if (::tessarin::log::enabled((level), (target))) {         \
            ::tessarin::log::emit((level), (target), __VA_ARGS__); \
        }                                                          \
    } while (false)

#define TLOG_TRACE(target, ...) TLOG_EVENT(::tessarin::log::Level::Trace, target, __VA_ARGS__)
#define TLOG_DEBUG(target, ...) TLOG_EVENT(::tessarin::log::Level::Debug, target, __VA_ARGS__)
#define TLOG_INFO(target, ...) TLOG_EVENT(::tessarin::log::Level::Info, target, __VA_ARGS__)
#define TLOG_WARN(target, ...) TLOG_EVENT(::tessarin::log::Level::Warn, target, __VA_ARGS__)
#define TLOG_ERROR(target, ...) TLOG_EVENT(::tessarin::log::Level::Error, target, __VA_ARGS__)
