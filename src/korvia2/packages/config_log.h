// The server's log of a stage's validation (startup.log), read into the
// errors and warnings it reports, each with its file and lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvia2 {

// One error or warning of the log.
struct ConfigMessage {
  bool error = false;
  std::string message;  // "Attribute 'bogus_attr' does not exist."
  // The file as the package's files name it (conf.d/bad.conf), or the
  // server's path for a file of no stage of the package; empty without one.
  std::string path;
  int line = 0;  // first line and column of the located part, from 1
  int column = 0;
  // The lines the log shows around it, each with its number, and the marker
  // under the located part (spaces and "^"), or empty.
  struct Line {
    int number = 0;
    std::string text;
    std::string marker;
  };
  std::vector<Line> lines;
  // Whether its location or its text names a file of the stage.
  bool inStage = false;
};

// The errors and warnings of `log`, the validation's log of stage `stage`, in
// order. Paths and messages are given as the package names its files: the
// server's folder of the stage (".../packages/<package>/<stage>/") is left
// out. Lines of other severities are skipped.
std::vector<ConfigMessage> ParseStartupLog(std::string_view log, std::string_view stage);

// A diagnostic for the message: its text as the summary; the file, line and
// column, and the lines with the marker, as the detail.
common::Error MessageDiagnostic(const ConfigMessage& message);

}  // namespace korvia2
