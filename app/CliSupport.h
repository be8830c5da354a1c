#pragma once

// What the commands of vantor-cli share: the start seed, thread counts, the
// interrupt handling, and the CLI11 application that parses every command.

#include "control/SimulateOptions.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

// The library's start seed (vantor::DrawStartSeed), reported on standard error
// ("Seed: N") so that the run can be repeated with --seed.
int32_t ReportedStartSeed();

using vantor::CoreCount;
using vantor::ReadThreads;

// Set by SIGINT and SIGTERM: the run stops at its next safe point.
extern std::atomic<bool> CancelRequested;
extern volatile std::sig_atomic_t CancelSignal;

// Interrupts end the run cleanly instead of killing the process mid-file; a
// file size limit makes write() fail with EFBIG ("Disk full") instead of
// killing the process with SIGXFSZ.
void InstallSignalHandlers();

// The exit code of a run ended by an interrupt, as a shell reports a process
// ended by the signal.
int InterruptedExitCode();

// A CLI11 failure of one command's arguments: the command's usage, then the
// failure on a line of its own, on standard error; exit code 2. Help and
// version requests print to standard output; exit code 0.
int ReportParseResult(const CLI::App& app, const CLI::ParseError& error, const std::string& usage);
