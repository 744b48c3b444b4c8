#include "helper/HelperDaemon.h"

int main(int argc, char** argv)
{
    return vardun::helper::runHelper(argc, argv);
}
