#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MemoryTuning.h"
#include "app/StartUp.h"

#include <QtGlobal>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    // The vault is plain text: whatever the program creates (database, journals, attachments, archives) is
    // for its owner only.
    ::umask(077);
    // Sound attachments play through GStreamer: the FFmpeg backend of this Qt crashes on a machine without
    // an audio device.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (const auto code = CommandLine::runIfAsked(argc, argv))
        return *code;
    MemoryTuning::preferHugePagesFor(argv, StartUp::localDatabaseFile());
    Application app(argc, argv);
    Application::quitOnTerminationSignals(app);
    StartUp startUp(app);
    if (!startUp.run())
        return 1;
    const int code = Application::exec();
    startUp.shutDown();
    return code;
}
