#ifndef PELTOSTARTUP_H
#define PELTOSTARTUP_H

#include <QString>

class PeltoCorePlugin;
class QObject;
class QTranslator;

// The steps of start-up that need nothing beyond the application base; main()
// runs them in order between the others.
class PeltoStartup
{
public:
    // The last static plugin that the build links in, when it answers the core
    // plugin interface; otherwise null, and *object is set to null too.
    static PeltoCorePlugin *corePlugin(QObject **object);

    // The writable per-user application-data location for the application
    // and organisation names now in force.
    static QString dataLocation();
    // Sets dataDirectory to dataLocation() and creates every missing
    // directory of it with mode 0700. Returns whether the directory exists.
    static bool makeDataDirectory();

    // Removes what a process of this program that was killed may have left
    // in the data directory: the shredder's fill files and the temporary
    // media and documents (temporaryFiles); never the database, its key, the
    // message files, the saved password or anything else, and never what a
    // link there points to. Only when no other instance uses the data
    // directory (one of another desktop session of this user): this
    // instance takes its lock (PeltoDataDirectoryLock) for the rest of its
    // life, and removes nothing when another holds it. Returns whether it
    // removed (held the lock).
    static bool removeLeftoverFiles();
    static const char *const temporaryFiles[];

    // Loads the program's translations for the system locale into
    // appTranslator and installs it when it holds any. With a plugin, also
    // loads the plugin's (falling back to "en_US") into pluginTranslator.
    static void installTranslators(QTranslator *appTranslator, QTranslator *pluginTranslator,
                                   bool withPlugin);

    // Adds the three application fonts; a font that fails is skipped.
    static void loadFonts();

    // The program's style sheet, with the plugin's appended when a plugin is
    // present and has one. False when the program's own is missing.
    static bool styleSheet(bool withPlugin, QString *text);

    // Installs the process's crash filter with the crash-report sender
    // program that lies beside this program (crashReportSender).
    static void installCrashFilter();
    static QString crashReportSenderPath();
    static const char *const crashReportSender;

    static const char *const styleSheetPath;
};

#endif
