#pragma once
// The constants the program computes. Each is a class derived from nbr_Constant; the compute
// parameters own exactly one, made by ComputeParameters::make_constant after set_constant validated the
// id and the parameter. Everything else reaches a constant through these virtual operations: names for
// the session, files and menus, memory estimates, the in-memory and swap-mode computations.

#include <cstdint>
#include <string>

class ComputeSession;

class nbr_Constant {
public:
    int32_t algorithm_count = 1;
    int32_t k = 0;       // Euler-Mascheroni exponent: n = 2^k
    uint64_t param = 0;  // n of Sqrt(n), ArcCoth(n), Log(n)

    nbr_Constant() = default;
    virtual ~nbr_Constant() = default;
    nbr_Constant(const nbr_Constant&) = delete;
    nbr_Constant& operator=(const nbr_Constant&) = delete;

    virtual uint64_t max_digits() const;
    virtual char menu_colour() const;
    virtual std::string short_name() const = 0;
    virtual std::string long_name() const;
    virtual std::string algorithm_short_name(uint32_t index, uint64_t p) const = 0;
    virtual std::string algorithm_name(uint32_t index, uint64_t p) const;
    virtual std::string algorithm_description(uint32_t index, uint64_t p) const;
    // With p = 0 only answers whether the index is valid (whether the algorithm has a swap mode).
    virtual bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const;
    virtual bool get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO,
                              uint64_t threads, uint64_t* memory, uint64_t* disk) const;
    virtual void run_B(uint32_t index, ComputeSession& session) const;
    virtual void run_S(uint32_t index, ComputeSession& session) const;
    virtual void update_for_precision(uint64_t p);

protected:
    bool index_valid(uint32_t index) const { return index < uint32_t(algorithm_count); }
};

// Constants whose computation is not part of this build yet: their in-memory and swap-mode runs stop
// with a clear error instead of computing nothing.
[[noreturn]] void constant_not_available(const std::string& name);

// The one table of the constants: everything that knows a constant by its id reads it here (the
// factory, set_constant's refusal, the checkpoint's bound, the menu's rows and choice range, the command
// words). Row i has id i.
struct ConstantRow {
    int32_t id;
    const char* words[2];  // command words, null where fewer
    int32_t menu_group;    // the heading its menu row stands under (kMenuFast ...), kNoMenuRow: none
    const char* menu_row;  // its line of the menu, null with kNoMenuRow
    // False: the id has a word and a menu number and a checkpoint may carry it, but set_constant
    // refuses it ("Invalid constant, or not yet implemented.").
    bool selectable;
    // Its algorithms a user can select: recipe rows 0 .. algorithms - 1 (Pi's reduced-memory rows 2 and 3
    // lie beyond its count).
    int32_t algorithms;
    nbr_Constant* (*make)(uint64_t n, uint64_t p);
};
inline constexpr int32_t kMenuFast = 0, kMenuModerate = 1, kMenuSlow = 2, kNoMenuRow = -1;

const ConstantRow* constant_table_begin();
const ConstantRow* constant_table_end();
// Ids run 0 .. constant_id_count() - 1.
int32_t constant_id_count();
// The row of an id, null for an id outside the table.
const ConstantRow* constant_row(int64_t id);

// The factory's object for an id of the table, with the table's algorithm count; null for any other id.
nbr_Constant* new_constant(int32_t id, uint64_t n, uint64_t p);

// Euler-Mascheroni exponent for p words: 2^k the smallest power of two >= 8 not below 16 ln 2 p + 10.
int32_t euler_gamma_exponent(uint64_t p);

// The error text of set_constant for an id and parameter, or null when they are accepted.
const char* constant_refusal(int32_t id, uint64_t n);
