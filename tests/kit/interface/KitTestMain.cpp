// The interface tests run under one interface kit, offscreen unless a platform is chosen.
#include "kit/interface/InterfaceKit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    InterfaceKit kit(argc, argv);
    return RUN_ALL_TESTS();
}
