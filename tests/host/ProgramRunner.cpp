#include "ProgramRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace qv::host::testing {

ProgramResult RunProgram(const QStringList& arguments, const QStringList& environment) {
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
    process.kill();
    process.waitForFinished();
    result.crashed = true;
    return result;
  }
  result.crashed = process.exitStatus() != QProcess::NormalExit;
  result.exitCode = process.exitCode();
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

QString DataFile(const QString& name) { return QDir(QStringLiteral(QV_HOST_TEST_DATA)).filePath(name); }

std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<cannot read " + path.toStdString() + ">";
  return file.readAll().toStdString();
}

}  // namespace qv::host::testing
