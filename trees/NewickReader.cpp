#include "trees/NewickReader.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
namespace vantor {

namespace {

bool IsSpecial(char c) { return c == '(' || c == ')' || c == ',' || c == ';'; }

double ReadLength(std::string_view text) { return StrToFloat(TrimView(text)); }

TNode* NewChild(TNode* parent) {
    auto child = std::make_unique<TNode>();
    TNode* raw = child.get();
    AddChild(parent, std::move(child));
    return raw;
}

bool HoldsBranchModel(std::string_view text) {
    for (size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
        std::string head(text.substr(at, 8));
        for (char& c : head)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (head == "[&model=")
            return true;
    }
    return false;
}

} // namespace

void ReadClassicNewick(const std::string& given, TNode* root) {
    // A UTF-8 byte-order mark before the tree is no part of it.
    std::string_view text(given);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (HoldsBranchModel(text))
        throw TFormatError("The tree gives a branch a model of its own ([&model=...]), which this "
                           "reader does not read: remove the annotation (a batch file gives a "
                           "branch its own model with the gene's branch sections), or simulate "
                           "the tree with vantor-cli simulate.");
    const size_t n = text.size();
    size_t p = 0;
    TNode* current = root;
    while (p < n) {
        const char c = text[p];
        if (c == '(') {
            current = NewChild(current);
        } else if (c == ',') {
            if (!current->Parent)
                throw TFormatError("Unexpected ',' at the root of the tree.");
            current = NewChild(current->Parent);
        } else if (c == ')') {
            if (current->Parent)
                current = current->Parent;
        } else {
            size_t q = p + 1;
            while (q < n && !IsSpecial(text[q]))
                ++q;
            const std::string_view token = text.substr(p, q - p);
            const size_t colon = token.find(':');
            if (colon == std::string_view::npos) {
                current->Name = token;
            } else if (colon == 0) {
                current->BranchLength = ReadLength(token.substr(1));
            } else {
                const double length = ReadLength(token.substr(colon + 1));
                current->Name = token.substr(0, colon);
                current->BranchLength = length;
            }
            p = q - 1;
        }
        ++p;
        if (p < n && text[p] == ';')
            break;
    }
}

std::unique_ptr<TNode> ReadClassicTreeFile(const std::string& path) {
    std::string text;
    bool complete = false;
    {
        TTextReader reader(path);
        std::string line;
        while (reader.ReadLine(line)) {
            text += line;
            if (line.find(';') != std::string::npos) {
                complete = true;
                break;
            }
        }
    }
    if (!complete)
        throw TFormatError("The tree file holds no tree.");
    auto root = std::make_unique<TNode>();
    ReadClassicNewick(text, root.get());
    return root;
}

} // namespace vantor
