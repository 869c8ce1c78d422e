#include "journal/pair_tokenizer.h"

#include <vector>

#include "codec/codec.h"

namespace orvek::journal {
namespace {

char32_t Folded(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;               // Latin-1
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;            // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                          // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;                          // Cyrillic Ѐ-Џ
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                        // full-width Latin
    return c;
}

// One character of the text: its folded form and where its bytes lie.
struct Character {
    std::string folded;
    int start, end;
};

// The text's characters; a byte that begins no well-formed sequence is a
// character of its own, so that nothing is skipped.
std::vector<Character> CharactersOf(const char* text, int length) {
    std::vector<Character> characters;
    characters.reserve(static_cast<std::size_t>(length));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;) {
        const unsigned char lead = bytes[i];
        int size = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        if (size > 1 && (lead >= 0xF5 || i + size > length)) size = 1;
        char32_t code = size == 1 ? lead : lead & (0x7F >> size);
        for (int k = 1; k < size; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                size = 1;
                code = lead;
                break;
            }
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        Character character{{}, i, i + size};
        if (size == 1 && lead >= 0x80) {
            character.folded.assign(1, static_cast<char>(lead));
        } else {
            AppendUtf8(character.folded, Folded(code));
        }
        characters.push_back(std::move(character));
        i += size;
    }
    return characters;
}

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

// A document: at each character, the character and (at the same place) the
// pair it begins. A query of one character asks for the character, a
// longer one for its pairs in order.
int Tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length, TokenCallback token) {
    const std::vector<Character> characters = CharactersOf(text, length);
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    std::string pair;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Character& one = characters[i];
        const bool last = i + 1 == characters.size();
        if (!query || characters.size() == 1) {
            const int result = token(context, 0, one.folded.data(), static_cast<int>(one.folded.size()), one.start, one.end);
            if (result != SQLITE_OK) return result;
        }
        if (last) break;
        pair = one.folded + characters[i + 1].folded;
        const int result = token(context, query ? 0 : FTS5_TOKEN_COLOCATED, pair.data(), static_cast<int>(pair.size()),
                                 one.start, characters[i + 1].end);
        if (result != SQLITE_OK) return result;
    }
    return SQLITE_OK;
}

int Create(void*, const char**, int, Fts5Tokenizer** out) {
    static int instance = 0;  // the tokenizer keeps nothing between calls
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void Delete(Fts5Tokenizer*) {}

fts5_api* Fts5Of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

}  // namespace

bool RegisterPairTokenizer(sqlite3* db) {
    fts5_api* api = Fts5Of(db);
    if (api == nullptr) return false;
    fts5_tokenizer tokenizer{Create, Delete, Tokenize};
    return api->xCreateTokenizer(api, kPairTokenizer, nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

std::string FoldedForSearch(std::string_view utf8) {
    std::string folded;
    for (const Character& character : CharactersOf(utf8.data(), static_cast<int>(utf8.size()))) folded += character.folded;
    return folded;
}

}  // namespace orvek::journal
