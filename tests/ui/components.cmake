# Tests of the shared components.
zava_add_ui_test(TestComponents ui/TestComponents.cpp)
