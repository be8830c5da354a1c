#pragma once

#include "control/MainWindow.h"
