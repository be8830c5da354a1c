#pragma once

// The run record: a JSON file beside a run's files that says how they were
// made (program version, command, seed, streams, every gene parameter as used,
// the tree file's SHA-256, every file written with its SHA-256), so that a
// study can say exactly how each file came about and replay the run.

#include "control/SimulateOptions.h"
#include "engine/GeneParameters.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The SHA-256 of the bytes, in lower-case hexadecimal (OpenSSL's libcrypto).
std::string Sha256Hex(const std::string& bytes);

// The SHA-256 of a file's bytes. Throws TFileError when it cannot be read.
std::string FileSha256(const std::string& path);

// Every parameter of a gene, by the batch key that sets it (kappa as typed).
nlohmann::ordered_json GeneRecord(const vantor::TInitGene& gene);

// The value of a simulate option as the record holds it.
nlohmann::ordered_json OptionRecord(const vantor::TOptionValue& value);

// Sets every simulate option that has a record key (a JSON pointer) to its value
// in options. A key the record already holds keeps its place; a new one comes
// last in its object.
void RecordSimulateOptions(nlohmann::ordered_json& record, const vantor::TSimulateOptions& options);

// The files as {"name": the file name, "sha256": ...}, names relative to the
// directory of the record.
nlohmann::ordered_json FilesRecord(const std::vector<std::string>& paths,
                                   const std::string& directory);

// Writes the record, indented, atomically.
void WriteRunRecord(const std::string& path, const nlohmann::ordered_json& record);
