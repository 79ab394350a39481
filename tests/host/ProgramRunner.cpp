#include "ProgramRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>

namespace qv::host::testing {

namespace {

ProgramResult RunOnce(const QStringList& arguments, const QStringList& environment) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Qt on Linux warns on standard error without a runtime folder of the user's.
  static QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  for (const QString& entry : environment) {
    const int equals = entry.indexOf('=');
    env.insert(entry.left(equals), entry.mid(equals + 1));
  }
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QV_DIALOG_HOST), arguments);
  ProgramResult result;
  if (!process.waitForStarted(60000) || !process.waitForFinished(120000)) {
    // What QProcess knows goes into err, so that a failing test says whether
    // the program did not start or did not end.
    const std::string why = process.errorString().toStdString();
    process.kill();
    process.waitForFinished();
    result.crashed = true;
    result.err = "the program did not start or did not end: " + why + "\n" +
                 process.readAllStandardError().toStdString();
    return result;
  }
  result.crashed = process.exitStatus() != QProcess::NormalExit;
  result.exitCode = process.exitCode();
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  if (result.crashed) {
    result.err = "the program crashed with exit code 0x" +
                 QString::number(static_cast<uint>(result.exitCode), 16).toStdString() + ": " +
                 process.errorString().toStdString() + "\n" + result.err;
  }
  return result;
}

}  // namespace

ProgramResult RunProgram(const QStringList& arguments, const QStringList& environment) {
  ProgramResult result = RunOnce(arguments, environment);
#if defined(_WIN32)
  // Under Wine on a loaded machine a child now and then dies while Wine
  // starts it, before the program's own code prints anything. Such a start
  // is tried once more, said on standard error; a program that crashes on
  // its own crashes again and fails the test.
  if (result.crashed && result.out.empty()) {
    std::fprintf(stderr, "the program's start failed, tried once more: %s", result.err.c_str());
    result = RunOnce(arguments, environment);
  }
#endif
  return result;
}

QString DataFile(const QString& name) { return QDir(QStringLiteral(QV_HOST_TEST_DATA)).filePath(name); }

std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<cannot read " + path.toStdString() + ">";
  return file.readAll().toStdString();
}

}  // namespace qv::host::testing
