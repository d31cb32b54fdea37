// The plugin's own log: JSON lines on standard error, in the form the hosts
// re-log, written only when TF_LOG_PROVIDER or TF_LOG asks for them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tfplugin {

enum class LogLevel { Trace = 0, Debug, Info, Warn, Error, Off };

// The level the environment asks for: TF_LOG_PROVIDER, else TF_LOG. Unset,
// empty or OFF turn the log off; an unknown value means TRACE, as the hosts
// read it.
LogLevel LogLevelFromEnvironment();

// Sets the level once at start-up, before any thread logs.
void InitLog(LogLevel level);

bool LogEnabled(LogLevel level);

using LogField = std::pair<std::string_view, std::string_view>;

// One line: {"@level":..,"@message":"message: key=value ...","@module":"provider",
// "@timestamp":..}, the fields in the order given. Callers never pass secrets.
void Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {});

// A duration for a field: milliseconds with three decimals, "12.345".
std::string LogMilliseconds(double milliseconds);

// The line Log writes, with its newline.
std::string FormatLogLine(LogLevel level, std::string_view message,
                          std::initializer_list<LogField> fields, std::string_view timestamp);

}  // namespace tfplugin
