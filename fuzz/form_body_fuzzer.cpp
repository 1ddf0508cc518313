// The two POST body builders of W3Client over fields taken from the input: the URL-encoded body
// (PostArgumentsLength, BuildUrlEncodedBody) and the multipart body (MultipartBodyCapacity,
// BuildMultipartBody, PartCapacity, WritePart), plain fields and file fields whose file holds bytes of
// the input.
// Input: an option byte, an optional boundary ended by 0x1D (when option bit 0 is set), then fields
// separated by 0x1E, each "name 0x1F value 0x1F kind" (kind "f": a file field, the value its content).
// Checks: the bodies equal a plain restatement of their format; the URL-encoded body never writes past
// its capacity and writes nothing when it does not fit; a part never takes more room than it is given
// and always fits in its own estimate; the multipart body parses back into the fields when no value holds
// a delimiter line.
#include "fuzz/fuzz_support.h"
#include "http/w3_client.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ranq::fuzz::ScratchFile;

constexpr std::size_t kMaxFields = 16;
constexpr std::size_t kMaxFileFields = 3;
constexpr char kCanary = '\x5a';

struct Field {
    std::string name;
    std::string value;   // for a file field: its path
    std::string content; // for a file field: the file's bytes
    bool isFile = false;
};

std::string ExpectedPart(std::string_view boundary, const Field& field) {
    std::string part =
        "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" + field.name;
    if (field.isFile) {
        part += "\"; filename=\"" + field.value + "\"\r\n\r\n" + field.content + "\r\n";
    } else {
        part += "\"\r\n\r\n" + field.value + "\r\n";
    }
    return part;
}

// A heap block of exactly `size` bytes (at least one), filled with the canary, so that AddressSanitizer
// sees any write past it.
std::unique_ptr<char[]> Block(std::size_t size) {
    auto block = std::make_unique<char[]>(size == 0 ? 1 : size);
    std::memset(block.get(), kCanary, size == 0 ? 1 : size);
    return block;
}

bool Untouched(const char* block, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (block[i] != kCanary) {
            return false;
        }
    }
    return true;
}

// Reads the fields back from a multipart body: each part is the delimiter line, the disposition line, an
// empty line, the content and CR LF; the closing delimiter line ends the body.
bool ParseBack(std::string_view body, std::string_view boundary, std::vector<Field>& fields) {
    const std::string delimiter = "--" + std::string(boundary);
    if (!body.starts_with(delimiter)) {
        return false;
    }
    body.remove_prefix(delimiter.size());
    while (body.starts_with("\r\n")) {
        body.remove_prefix(2);
        const std::size_t headEnd = body.find("\r\n\r\n");
        if (headEnd == std::string_view::npos) {
            return false;
        }
        const std::string_view head = body.substr(0, headEnd);
        body.remove_prefix(headEnd + 4);
        const std::size_t end = body.find("\r\n" + delimiter);
        if (end == std::string_view::npos) {
            return false;
        }
        Field field;
        const std::string_view namePrefix = "Content-Disposition: form-data; name=\"";
        if (!head.starts_with(namePrefix)) {
            return false;
        }
        std::string_view rest = head.substr(namePrefix.size());
        const std::size_t nameEnd = rest.find('"');
        if (nameEnd == std::string_view::npos) {
            return false;
        }
        field.name = std::string(rest.substr(0, nameEnd));
        rest.remove_prefix(nameEnd + 1);
        if (rest.starts_with("; filename=\"") && rest.ends_with("\"")) {
            field.isFile = true;
            field.value = std::string(rest.substr(12, rest.size() - 13));
            field.content = std::string(body.substr(0, end));
        } else if (rest.empty()) {
            field.value = std::string(body.substr(0, end));
        } else {
            return false;
        }
        fields.push_back(std::move(field));
        body.remove_prefix(end + 2 + delimiter.size());
    }
    return body == "--\r\n";
}

// Whether the text may sit inside a quoted disposition parameter and still be found again.
bool Quotable(std::string_view text) {
    return text.find_first_of("\"\r\n") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const std::uint8_t options = ranq::fuzz::TakeOptionByte(input);
    std::string boundary(ranq::FormBoundary);
    if ((options & 1) != 0) {
        const std::vector<std::string> parts = ranq::fuzz::SplitInput(input, '\x1d', 2);
        boundary = parts[0];
        input.remove_prefix(std::min(input.size(), parts[0].size() + 1));
    }

    std::vector<Field> fields;
    std::vector<std::unique_ptr<ScratchFile>> files;
    if (!input.empty()) {
        std::vector<std::string_view> texts;
        for (std::string_view rest = input; texts.size() < kMaxFields;) {
            const std::size_t end = rest.find('\x1e');
            texts.push_back(rest.substr(0, end));
            if (end == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(end + 1);
        }
        for (const std::string_view text : texts) {
            const std::vector<std::string> parts = ranq::fuzz::SplitInput(text, '\x1f', 3);
            Field field{parts[0], parts[1], {}, parts[2] == "f" && files.size() < kMaxFileFields};
            if (field.isFile) {
                files.push_back(
                    std::make_unique<ScratchFile>(("form-" + std::to_string(files.size())).c_str()));
                files.back()->Write(field.value);
                field.content = field.value;
                field.value = files.back()->path();
            }
            fields.push_back(std::move(field));
        }
    }
    ranq::W3Client client;
    for (const Field& field : fields) {
        client.AddPostArgument(field.name, field.value, field.isFile);
    }

    // URL-encoded: name=value joined by '&', nothing escaped, a file field sending its path.
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        joined += (i > 0 ? "&" : "") + fields[i].name + "=" + fields[i].value;
    }
    RANQ_FUZZ_CHECK(client.PostArgumentsLength() == joined.size());
    {
        const std::size_t capacity = joined.size() + 1;
        auto block = Block(capacity);
        const std::uint32_t length =
            client.BuildUrlEncodedBody(block.get(), static_cast<std::uint32_t>(capacity));
        if (fields.empty()) {
            RANQ_FUZZ_CHECK(length == 0 && Untouched(block.get(), capacity));
        } else {
            RANQ_FUZZ_CHECK(length == joined.size());
            RANQ_FUZZ_CHECK(std::string_view(block.get(), length) == joined && block[length] == '\0');
        }
        // Any smaller capacity writes nothing at all.
        const std::size_t small = joined.empty() ? 0 : (options >> 1) % joined.size();
        auto tight = Block(small);
        RANQ_FUZZ_CHECK(client.BuildUrlEncodedBody(tight.get(), static_cast<std::uint32_t>(small)) == 0);
        RANQ_FUZZ_CHECK(Untouched(tight.get(), small));
    }

    // Each part alone: it fits in its own estimate, and a smaller room is never overrun.
    std::string expectedBody;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string part = ExpectedPart(boundary, fields[i]);
        expectedBody += part;
        const ranq::FormField& field = *client.formFields()[i];
        const std::size_t capacity = field.PartCapacity(boundary);
        RANQ_FUZZ_CHECK(capacity >= part.size());
        auto block = Block(capacity);
        RANQ_FUZZ_CHECK(field.WritePart(block.get(), capacity, boundary) == part.size());
        RANQ_FUZZ_CHECK(std::string_view(block.get(), part.size()) == part);
        const std::size_t room = part.size() - 1 - (options >> 1) % part.size();
        auto tight = Block(room);
        RANQ_FUZZ_CHECK(field.WritePart(tight.get(), room, boundary) <= room);
    }
    expectedBody += "--" + boundary + "--\r\n";

    // The whole multipart body, and only once.
    ranq::BodyBuffer body;
    const std::size_t length = client.BuildMultipartBody(body, boundary);
    RANQ_FUZZ_CHECK(length == expectedBody.size());
    RANQ_FUZZ_CHECK(std::string_view(body.get(), length) == expectedBody);
    RANQ_FUZZ_CHECK(body[length] == '\0');
    RANQ_FUZZ_CHECK(length <= client.MultipartBodyCapacity(boundary) + boundary.size() + 6);
    const char* first = body.get();
    RANQ_FUZZ_CHECK(client.BuildMultipartBody(body, boundary) == 0 && body.get() == first);

    // Read back, the body gives the fields, unless a text could be taken for the format itself.
    const std::string delimiterLine = "\r\n--" + boundary;
    bool readable = Quotable(boundary) && !boundary.empty();
    for (const Field& field : fields) {
        const std::string& content = field.isFile ? field.content : field.value;
        readable = readable && Quotable(field.name) && (!field.isFile || Quotable(field.value)) &&
                   content.find(delimiterLine) == std::string::npos;
    }
    if (readable) {
        std::vector<Field> parsed;
        RANQ_FUZZ_CHECK(ParseBack(std::string_view(body.get(), length), boundary, parsed));
        RANQ_FUZZ_CHECK(parsed.size() == fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            RANQ_FUZZ_CHECK(parsed[i].name == fields[i].name && parsed[i].isFile == fields[i].isFile);
            RANQ_FUZZ_CHECK(parsed[i].value == fields[i].value && parsed[i].content == fields[i].content);
        }
    }
    return 0;
}
