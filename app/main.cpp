/*
 * Makes the application class the program's entry point through JUCE.
 */
#include "app/QuorvantelleConfigureApplication.h"

START_JUCE_APPLICATION (QuorvantelleConfigureApplication)
