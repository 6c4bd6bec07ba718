#pragma once
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kb::cli {

// The options every command shares.
struct CommonOptions {
    bool json = false;   // JSON Lines on stdout instead of a table
    bool quiet = false;  // no progress display, no line that only says the work is done
    bool yes = false;    // write to a disk without asking
    bool force = false;  // go ahead where the command would refuse what it is given (an existing output, a table that does not fit)
};

// One command's options and arguments, read with QCommandLineParser.
class CommandParser
{
public:
    CommandParser(const QString& command, const QString& description);

    void AddPositional(const QString& name, const QString& description);
    void AddOption(const QCommandLineOption& option);
    // Every command takes --json and --quiet; a command that writes to a disk takes --yes too.
    void AddYesOption();
    // A command that refuses something the user may still mean takes --force, described for it.
    void AddForceOption(const QString& description);

    // Reads "program command arguments...". False when the command ends here: with --help the
    // help is printed and *exitCode is 0; on a usage error one line is printed and it is 1.
    bool Parse(const QStringList& arguments, int* exitCode);

    const QCommandLineParser& Parser() const { return m_parser; }
    // The positional arguments after the command name.
    QStringList Positionals() const;
    CommonOptions Common() const;

private:
    QCommandLineParser m_parser;
    QString m_command;
    int m_positionalCount = 0;
};

// A decimal number of 0 to 2^64 - 1 digits only; false for anything else, signs and blanks included.
bool ParseUnsigned(const QString& text, std::uint64_t* value);

}  // namespace kb::cli
