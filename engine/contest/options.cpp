/*
 * Holds the one process-wide options record that the options header declares.
 */
#include "engine/contest/options.h"

options_record contest_options;
