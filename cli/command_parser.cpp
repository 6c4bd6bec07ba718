/*
 * CommandParser wraps QCommandLineParser for a single subcommand. The constructor registers help,
 * the command's own name as the first positional, and --json and --quiet. Each command then adds
 * its positionals and options and calls Parse once before reading Positionals, Common or Parser.
 * AddPositional counts the positionals so Parse can demand exactly that many. ParseUnsigned is a
 * strict decimal reader used for sector and offset values.
 */
#include "cli/command_parser.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"

#include <cstdio>

namespace kb::cli {

CommandParser::CommandParser(const QString& command, const QString& description)
    : m_command(command)
{
    m_parser.setApplicationDescription(description);
    // Single-dash words are read as long options, so -json means the same as --json.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addHelpOption();
    // The usage line reads "kestrin-bitlocker-cli [options] <command> <arguments>".
    m_parser.addPositionalArgument(command, QStringLiteral("This command."));
    // Every command prints, so every command takes both.
    AddOption({QStringLiteral("json"), QStringLiteral("Print JSON Lines (one object per line) instead of a table.")});
    AddOption({QStringLiteral("quiet"),
               QStringLiteral("Show no progress, and no line that only says the work is done (the exit status says it).")});
}

void CommandParser::AddPositional(const QString& name, const QString& description)
{
    m_parser.addPositionalArgument(name, description);
    ++m_positionalCount;
}

void CommandParser::AddOption(const QCommandLineOption& option) { m_parser.addOption(option); }

void CommandParser::AddYesOption()
{
    AddOption({QStringLiteral("yes"), QStringLiteral("Write to the disk without asking (needed when not on a terminal).")});
}

void CommandParser::AddForceOption(const QString& description) { AddOption({QStringLiteral("force"), description}); }

bool CommandParser::Parse(const QStringList& arguments, int* exitCode)
{
    if (!m_parser.parse(arguments)) {
        *exitCode = UsageError(m_command.toStdString() + ": " + m_parser.errorText().toStdString());
        return false;
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        // Qt names the program by the path it was started with; the usage line shows its name.
        QString help = m_parser.helpText();
        // Swaps the path between "Usage: " (7 characters) and " [options]" for the program name.
        // For example, "Usage: /opt/x/bin/prog [options] ..." becomes "Usage:
        // kestrin-bitlocker-cli [options] ...". The help is left unchanged if either marker is
        // missing.
        const int nameEnd = help.indexOf(QLatin1String(" [options]"));
        if (help.startsWith(QLatin1String("Usage: ")) && nameEnd > 0)
            help.replace(7, nameEnd - 7, QStringLiteral("kestrin-bitlocker-cli"));
        std::fputs(help.toLocal8Bit().constData(), stdout);
        *exitCode = kExitOk;
        return false;
    }
    const int given = Positionals().size();
    // The count must match exactly, so both missing and extra arguments are usage errors.
    if (given != m_positionalCount) {
        *exitCode = UsageError(m_command.toStdString() + ": expected " + std::to_string(m_positionalCount) +
                               " argument(s), got " + std::to_string(given) + " (see " + m_command.toStdString() +
                               " --help)");
        return false;
    }
    return true;
}

QStringList CommandParser::Positionals() const { return m_parser.positionalArguments().mid(1); }

CommonOptions CommandParser::Common() const
{
    const auto isSet = [this](const char* name) {
        // Checks the option names actually given instead of calling isSet. This makes yes and
        // force simply false for commands that never registered them.
        return m_parser.optionNames().contains(QLatin1String(name));
    };
    return {isSet("json"), isSet("quiet"), isSet("yes"), isSet("force")};
}

bool ParseUnsigned(const QString& text, std::uint64_t* value)
{
    // UINT64_MAX has 20 digits, so longer text cannot fit. Leading zeros count toward the 20.
    if (text.isEmpty() || text.size() > 20)
        return false;
    std::uint64_t v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c.unicode() - '0');
        // v * 10 + digit stays within UINT64_MAX exactly when v <= (UINT64_MAX - digit) / 10. For
        // example, with v = 1844674407370955161, digit 5 gives UINT64_MAX and is accepted, while
        // digit 6 is refused.
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

}  // namespace kb::cli
