/*
 * Turns a run's data into the JSON run record and computes the SHA-256 digests in it. The commands
 * assemble the record from the pieces made here, for genes, options and written files, and pass
 * the whole to WriteRunRecord at the end. The type is ordered_json, so keys appear in the file in
 * the order of their assignment. FilesRecord reads each file again for its digest, so it has to be
 * called once the files are finished.
 */
#include "RunRecord.h"

#include "base/Errors.h"
#include "base/TextFile.h"
#include "engine/ModelTable.h"

#include <openssl/evp.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

std::string HexDigest(const unsigned char* digest, unsigned int length) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then low: byte 0x3c gives 3 and 12, so "3c". Each byte makes two
        // characters, 64 for a SHA-256 digest.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

} // namespace

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw vantor::TVantorError("SHA-256 could not be computed.");
    return HexDigest(digest, length);
}

std::string FileSha256(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        vantor::RaiseFileError(errno, "file " + path);
    // In pieces: an alignment file can be larger than the memory a run needs.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw vantor::TVantorError("SHA-256 could not be computed.");
    std::vector<char> buffer(size_t{1} << 20);
    // A short last read sets the end-of-file state, but gcount still counts its bytes, so they are
    // hashed before the loop ends. A file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB; an empty
    // file makes one read of 0 bytes and gets the digest of no data.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(file.gcount());
        if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), got) != 1)
            throw vantor::TVantorError("SHA-256 could not be computed.");
    }
    // End of file also sets failbit, so only bad() tells a read error from the normal end.
    if (file.bad())
        vantor::RaiseFileError(errno, "file " + path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw vantor::TVantorError("SHA-256 could not be computed.");
    return HexDigest(digest, length);
}

nlohmann::ordered_json GeneRecord(const vantor::TInitGene& gene) {
    nlohmann::ordered_json record;
    record["MODEL"] = vantor::ModelInfo(gene.ModelKind).RecordName;
    record["NSITES"] = gene.NSites;
    record["RATE"] = gene.Rate;
    // The gene holds half of kappa: HalfKappa 1.5 is recorded as 3.
    record["KAPPA"] = 2 * gene.HalfKappa;
    record["GENRESPAR"] = {gene.RateAC, gene.RateAG, gene.RateAT,
                           gene.RateCG, gene.RateCT, gene.RateGT};
    record["EQ"] = {gene.EqA, gene.EqC, gene.EqG, gene.EqT};
    record["START"] = {gene.StartA, gene.StartC, gene.StartG, gene.StartT};
    record["GAMMA"] = gene.Gamma;
    record["GAMMAALPHA"] = gene.Alpha;
    record["GAMMACATS"] = gene.GammaCats;
    record["PINV"] = gene.PInv;
    record["FREERATE"] = gene.FreeRates;
    record["DOINS"] = gene.DoIns;
    record["INSRATE"] = gene.InsRate;
    record["INSSIZE"] = gene.InsSize;
    record["INSDIST"] = gene.InsLengths;
    record["DODEL"] = gene.DoDel;
    record["DELRATE"] = gene.DelRate;
    record["DELSIZE"] = gene.DelSize;
    record["DELDIST"] = gene.DelLengths;
    record["ROOTSEQ"] = gene.RootSeqFile;
    // Other characters than DNA, and ascertainment: only where a gene has them,
    // so that the records of DNA runs keep their keys.
    if (!gene.CharModel.empty()) {
        record["DATATYPE"] = gene.DataType;
        record["CHARMODEL"] = gene.CharModel;
    }
    if (gene.Asc)
        record["ASC"] = true;
    if (gene.Foreground)
        record["FOREGROUND"] = true;
    return record;
}

nlohmann::ordered_json FilesRecord(const std::vector<std::string>& paths,
                                   const std::string& directory) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const std::string& path : paths) {
        // Works on the path text alone, without the disk. In directory "out", "out/a.phy" becomes
        // "a.phy" and "other/b.phy" becomes "../other/b.phy"; an empty directory counts as ".".
        const std::string name = std::filesystem::path(path)
                                     .lexically_relative(directory.empty() ? "." : directory)
                                     .string();
        files.push_back({{"name", name}, {"sha256", FileSha256(path)}});
    }
    return files;
}

void WriteRunRecord(const std::string& path, const nlohmann::ordered_json& record) {
    try {
        vantor::WriteFileAtomically(path, record.dump(2) + "\n");
    } catch (vantor::TVantorError& error) {
        // The exception is caught by reference and rethrown as the same object, so the caller sees
        // the added place.
        error.AddPlace("run record " + path);
        throw;
    }
}

nlohmann::ordered_json OptionRecord(const vantor::TOptionValue& value) {
    return std::visit([](const auto& v) { return nlohmann::ordered_json(v); }, value);
}

void RecordSimulateOptions(nlohmann::ordered_json& record,
                           const vantor::TSimulateOptions& options) {
    // Rows without a key stay out of the record. A pointer such as /a/b sets b inside object a and
    // creates a if it is missing.
    for (const vantor::TSimulateOption& row : vantor::SimulateOptionTable())
        if (!row.RecordKey.empty())
            record[nlohmann::ordered_json::json_pointer(std::string(row.RecordKey))] =
                OptionRecord(vantor::GetOption(row, options));
}
