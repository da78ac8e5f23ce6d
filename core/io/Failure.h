#pragma once
// How core says that something failed: what kind of failure it was and the
// sentence the user is shown. A call that can fail returns a Result<T> (the
// value or a Failure) or a Status (nothing or a Failure); never a string
// that is empty on success.

#include <string>
#include <utility>
#include <variant>

// What went wrong, for callers that act on it and tests that check it; the
// message says it in words.
enum class FailureKind {
    CannotOpen,     // the file, or a folder, cannot be opened, found or created in
    NotPe,          // the file is not a PE file (or was not loaded as one)
    CannotRead,     // a read inside the file failed
    CannotWrite,    // a write, flush or rename failed: a full disk, a read-only file or folder
    NoRoom,         // the section table has no room for another header
    Refused,        // the request does not fit this file (values past its end, absurd sizes); nothing was done
    Interrupted,    // a signal stopped the work; the target was put back as it was
    Locked,         // another Brantle process holds the file; nothing was written
    ChangedOnDisk,  // the file no longer holds what the write was planned against; nothing was written
};

struct Failure {
    FailureKind Kind = FailureKind::Refused;
    // What failed, in words, naming the file; lines joined by a single '\r'.
    std::string Message;
    // The target is exactly as it was: refused before the first write, so a
    // front end may keep the pending edits for the user to correct. Set by
    // the edits in place; false means the target may have been written to.
    bool NothingWritten = false;
    // Why, in a few words, when it is known apart from Message (a load: the
    // system's error text, "no MZ signature"). The window shows it on a line
    // of its own after the file's name; the command line's lines leave it out.
    std::string Reason{};
};

// A value, or the Failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    // Only when !ok().
    const Failure& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

// Success with nothing to return, or a Failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    // Only when !ok().
    const Failure& error() const { return failure_; }

private:
    Failure failure_;
    bool failed_ = false;
};

using Status = Result<void>;
