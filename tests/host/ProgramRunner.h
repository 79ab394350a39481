// Runs qv-dialog-host as a child process and collects what it printed.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace qv::host::testing {

struct ProgramResult {
  int exitCode = -1;
  bool crashed = false;
  std::string out;
  std::string err;
};

// Runs the program with the arguments, off screen, and waits for it; extra
// environment entries are NAME=value.
ProgramResult RunProgram(const QStringList& arguments, const QStringList& environment = {});

// The test's data folder and a file in it.
QString DataFile(const QString& name);
std::string ReadFile(const QString& path);

}  // namespace qv::host::testing
