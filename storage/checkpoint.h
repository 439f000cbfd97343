#pragma once
// The checkpoint of a computation: a stack of text frames (the header, the compute parameters, one per
// active swap-mode function, then the run-time sections while a write is under way) and the file
// "numbrook Checkpoint File.txt" they are written to. The file is UTF-16LE, one unit per character,
// closed by an end marker and a SHA-256 line over everything before it; a load refuses a file of
// another build or with a wrong hash, so a resumed run never starts from damaged or foreign state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Checkpoint;

struct nbg_CPR_frame {
    Checkpoint* owner = nullptr;
    uint8_t loading = 0;
    const wchar_t* name = nullptr;  // function name of a step frame; null for text sections
    int depth = 0;
    std::wstring text;              // the section text, header included
    const wchar_t* pos = nullptr;   // parse position while the frame is read back
};

inline constexpr const wchar_t* kCheckpointFileName = L"numbrook Checkpoint File.txt";
inline constexpr const wchar_t* kCheckpointNewFileName = L"numbrook Checkpoint File (new).txt";

// "0.6.7 Build 9457 (Linux - <build name>)" of the running build.
std::string program_version_text();

class Checkpoint {
public:
    uint64_t checkpoint_id = 0;
    uint64_t next_frame = 1;
    std::vector<std::unique_ptr<nbg_CPR_frame>> frames;

    // load false: a new checkpoint holding its header frame. load true: reads the file and checks its
    // version, then its hash; a failed check ends the program and leaves the file in place.
    explicit Checkpoint(bool load);
    Checkpoint(const Checkpoint&) = delete;
    Checkpoint& operator=(const Checkpoint&) = delete;
    ~Checkpoint();

    void push_text_frame(std::wstring text);
    void pop_frame();
    uint64_t frame_count() const { return frames.size(); }

    // Writes the whole file: the new file first, then it replaces the old one.
    void write();
    // Deletes the checkpoint file (a failure is ignored).
    void clear();
    void print_frames() const;

    const wchar_t* frame_body(uint64_t index) const;
    const wchar_t* next_frame_body() const { return frame_body(next_frame); }

    // The whole file text of the frames: concatenation, end marker and hash line.
    std::wstring file_text() const;
};

// Appends "\r\n", 64 '=', "\r\n", "==> ", the title, "\r\n\r\n".
void append_checkpoint_section_header(std::wstring& text, const std::wstring& title);
// SHA-256 of the text taken as 32-bit little-endian units, as 64 lowercase hexadecimal digits.
std::string checkpoint_hash(const wchar_t* text, uint64_t count);

// Text readers; each moves the position forward. The end of the text where a line, a TAB or a number is
// expected ends the program through the parse error ("Unexpected end of string.").
void checkpoint_skip_line(const wchar_t*& pos);
void checkpoint_skip_to_tab(const wchar_t*& pos);
void checkpoint_read_field(const wchar_t*& pos, std::wstring& out);
void ckpt_read_int(const wchar_t*& pos, int64_t& out);
int64_t ckpt_read_int(const wchar_t*& pos);
// One decimal integer up to the end of its line (also skips a line).
int64_t checkpoint_read_number(const wchar_t*& pos);
// The first body line of the section at or after pos; null when a '*' comes first.
const wchar_t* checkpoint_section_body(const wchar_t* pos);
const wchar_t* checkpoint_next_value(const wchar_t*& pos);
// Copies the section that starts at the next '=' into out; null when a '*' comes first.
const wchar_t* split_next_frame(const wchar_t* pos, std::wstring& out);
