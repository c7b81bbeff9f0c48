#include "app/Application.h"
#include "app/MemoryTuning.h"
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    MemoryTuning::preferHugePages(argv);
    Application app(argc, argv);
    app.quitOnTerminationSignals();
    StartUp startUp(app);
    if (!startUp.run())
        return 1;
    const int code = Application::exec();
    startUp.shutDown();
    return code;
}
