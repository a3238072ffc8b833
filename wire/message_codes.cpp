#include "wire/message_codes.h"
