#pragma once
// Read-only data that many owners share without copying.
//
// Game files may point many structures at one table or one string (every
// animation of a block at one value table, every move at one name). Readers
// read such data once and hand out shared views of it, so that what they
// hold grows with the distinct bytes of the file, not with how often those
// bytes are used.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavox {

// An immutable array: the first size() items of a shared vector.
template <class T>
class SharedVector {
public:
    using value_type = T;
    using const_iterator = const T*;

    SharedVector() = default;
    SharedVector(std::vector<T> items)  // NOLINT: implicit, as a vector is
        : data_(std::make_shared<const std::vector<T>>(std::move(items))), size_(data_->size()) {}
    SharedVector(std::initializer_list<T> items) : SharedVector(std::vector<T>(items)) {}
    // The first `count` items of `whole` (all of them when it holds fewer).
    SharedVector(const SharedVector& whole, size_t count) : data_(whole.data_), size_(std::min(count, whole.size_)) {}
    SharedVector(const SharedVector&) = default;
    SharedVector(SharedVector&&) noexcept = default;
    SharedVector& operator=(const SharedVector&) = default;
    SharedVector& operator=(SharedVector&&) noexcept = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return data_ ? data_->data() : nullptr; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    const T& operator[](size_t i) const { return (*data_)[i]; }
    const T& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("SharedVector::at");
        return (*data_)[i];
    }
    const T& front() const { return (*data_)[0]; }
    const T& back() const { return (*data_)[size_ - 1]; }
    // True when both views share one storage (or are both empty).
    bool sharesWith(const SharedVector& other) const { return data_ == other.data_; }

private:
    std::shared_ptr<const std::vector<T>> data_;
    size_t size_ = 0;
};

// An immutable string shared by its copies; reads as a std::string.
class SharedString {
public:
    SharedString() = default;
    SharedString(std::string text)  // NOLINT: implicit, as a string is
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedString(const char* text) : SharedString(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : none(); }
    operator const std::string&() const { return str(); }  // NOLINT
    operator std::string_view() const { return str(); }    // NOLINT
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char* c_str() const { return str().c_str(); }
    bool sharesWith(const SharedString& other) const { return text_ && text_ == other.text_; }

    friend bool operator==(const SharedString& a, const SharedString& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedString& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedString& a, const char* b) { return a.str() == b; }
    friend bool operator==(const SharedString& a, const std::string& b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedString& s) { return out << s.str(); }

private:
    static const std::string& none() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> text_;
};

}  // namespace tavox
