/*
 * Implements the shape, copy and text operations shared by the data arrays, the element access of
 * the float, integer and string arrays, and the coding of string literals. A shape change notes
 * the old element count, replaces shape_ and then calls Resize with both counts, because
 * small-element storage takes its current count from the shape. Copies compare element types
 * first, since CopyRange casts an untyped pointer. Text output walks the dimensions recursively
 * with a running flat index and calls ElementToText for each element; text input goes through
 * ElementFromText.
 */
#include "Kivlang/Parser/AData.h"

#include "Kivlang/ANumberFormat.h"

#include "core/StringHelpers.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <string>

namespace {

bool OnlyBlanksFrom(const char* p) {
    for (; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t')
            return false;
    return true;
}

// Reads a number that fills the whole text but for trailing blanks: "12abc" is not a number,
// and neither is one beyond the range of its type. An empty text reads as zero.
template <typename T>
bool ReadWholeNumber(std::string_view text, T& value, bool (*parse)(T&, const char*, const char**)) {
    // The parser needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string copy(text);
    if (OnlyBlanksFrom(copy.c_str())) {
        value = 0;
        return true;
    }
    const char* end = nullptr;
    return parse(value, copy.c_str(), &end) && OnlyBlanksFrom(end);
}

} // namespace

// Checks run from shape to rank to each subscript, so GetSize is asked only for dimensions that
// exist. With shape {2, 3}, subscripts {1, 2} give 1 * 3 + 2 = 5, while {1, 3} is out of range.
int AData::CheckedIndex(const int32_t* subscripts, int n) const {
    if (!shape_->IsFixed())
        return IKivano::IADataShapeNotFixed;
    if (shape_->GetRank() != n)
        return IKivano::IADataWrongSubscriptCount;
    for (int d = 0; d < n; ++d)
        if (subscripts[d] < 0 || subscripts[d] >= shape_->GetSize(d))
            return IKivano::IADataIndexOutOfRange;
    return shape_->LinearIndex(subscripts);
}

int AData::FlatIndex(int i, int j, int k, int l) const {
    const int32_t s[] = {i, j, k, l};
    return CheckedIndex(s, 4);
}

int AData::FlatIndex(int i, int j, int k) const {
    const int32_t s[] = {i, j, k};
    return CheckedIndex(s, 3);
}

int AData::FlatIndex(int i, int j) const {
    const int32_t s[] = {i, j};
    return CheckedIndex(s, 2);
}

// In one dimension the subscript already is the flat index, so no subscript list or stride is
// needed.
int AData::FlatIndex(int i) const {
    if (!shape_->IsFixed())
        return IKivano::IADataShapeNotFixed;
    if (shape_->GetRank() != 1)
        return IKivano::IADataWrongSubscriptCount;
    if (i < 0 || i >= shape_->GetCount())
        return IKivano::IADataIndexOutOfRange;
    return i;
}

void AData::SetDimensions(const int32_t* sizes) {
    // The old count must be read before shape_ changes; afterwards Resize could not tell which
    // elements are new.
    const int oldCount = shape_->GetCount();
    shape_ = ADimensions::Collect(sizes);
    Resize(oldCount, shape_->GetCount());
}

std::vector<int32_t> AData::GetSizes() const {
    std::vector<int32_t> sizes;
    for (int i = 0; i < GetRank(); ++i)
        sizes.push_back(GetSize(i));
    return sizes;
}

void AData::SetDimensions(const std::vector<int32_t>& sizes) {
    // Most shapes have a few dimensions: their list is made on the stack.
    constexpr std::size_t kOnStack = 8;
    // The comparison is strict because the end marker needs a slot too: seven sizes fit on the
    // stack, eight take the vector path.
    if (sizes.size() < kOnStack) {
        int32_t list[kOnStack];
        std::copy(sizes.begin(), sizes.end(), list);
        list[sizes.size()] = ADimensions::EndMarker;
        SetDimensions(list);
        return;
    }
    std::vector<int32_t> list(sizes);
    list.push_back(ADimensions::EndMarker);
    SetDimensions(list.data());
}

void AData::SetShape(const ADimensions* shape) {
    const int oldCount = shape_->GetCount();
    shape_ = shape->GetKind() == ADimensions::KindUndefined ? ADimensions::Undefined() : shape;
    Resize(oldCount, shape_->GetCount());
}

void AData::SetDimension(int32_t size, int index) {
    const int oldCount = shape_->GetCount();
    // SetSize replaces a plain pointer, whereas shape_ also carries the storage marks in its low
    // bits. Working on a local and assigning it back keeps those marks.
    const ADimensions* shape = shape_;
    ADimensions::SetSize(shape, size, index);
    shape_ = shape;
    Resize(oldCount, shape_->GetCount());
}

void AData::SetVectorSize(int n) {
    const int32_t sizes[] = {n, ADimensions::EndMarker};
    SetDimensions(sizes);
    // Resize zeroes at most the added elements and does nothing when the count is unchanged, so
    // the elements that were kept must be cleared here.
    ZeroRange(0, shape_->GetCount());
}

void AData::Assign(const AData& source) {
    if (source.GetElementType() != GetElementType())
        throw ADataInitializationError();
    const int oldCount = shape_->GetCount();
    shape_ = source.shape_;
    Resize(oldCount, shape_->GetCount());
    // An empty source answers null from Elements(), so nothing is copied for a count of zero.
    if (shape_->GetCount() > 0)
        CopyRange(source.Elements(), 0, 0, shape_->GetCount());
}

void AData::AssignSubArray(const AData& source, int i) {
    const ADimensions* from = source.shape_;
    if (source.GetElementType() != GetElementType() || !from->IsFixed() || from->GetRank() < 1 || i < 0 ||
        i >= from->GetSize(0))
        throw ADataInitializationError();
    const int32_t* sizes = from->SizeList();
    const int oldCount = shape_->GetCount();
    // Starting the size list one entry later drops the first dimension. For a {2, 3} source and i
    // = 1 the result has shape {3} and copies three elements from offset 1 * 3 = 3. A vector
    // source leaves just the end marker, which makes a scalar.
    shape_ = ADimensions::Collect(sizes + 1);
    Resize(oldCount, shape_->GetCount());
    if (shape_->GetCount() > 0)
        CopyRange(source.Elements(), 0, i * from->GetStrides()[0], shape_->GetCount());
}

void AData::AssignStacked(const std::vector<const AData*>& list) {
    if (list.empty() || list.front() == nullptr)
        throw ADataInitializationError();
    const AData& first = *list.front();
    const ADimensions* reference = first.shape_;
    const int referenceCount = reference->GetCount();
    for (const AData* item : list) {
        if (item == nullptr || item->GetElementType() != first.GetElementType() ||
            item->GetElementType() != GetElementType() || !item->shape_->IsCompatible(*reference))
            throw ADataInitializationError();
    }
    // Items without elements or without a fixed shape cannot be stacked, even when they agree with
    // each other.
    if (referenceCount < 1 || !reference->IsFixed())
        throw ADataInitializationError();

    std::vector<int32_t> sizes;
    sizes.push_back(static_cast<int32_t>(list.size()));
    for (int d = 0; d < reference->GetRank(); ++d)
        sizes.push_back(reference->GetSize(d));
    SetDimensions(sizes);
    // Each item fills one block in list order: three items of shape {2} give shape {3, 2}, with
    // blocks starting at 0, 2 and 4.
    for (size_t m = 0; m < list.size(); ++m)
        CopyRange(list[m]->Elements(), static_cast<int>(m) * referenceCount, 0, referenceCount);
}

// A type mismatch, an empty source or an index out of range leaves the array unchanged and is not
// reported to the caller.
void AData::CopyElementFrom(const AData& source, int i) {
    if (source.GetElementType() != GetElementType() || source.Elements() == nullptr || i < 0 ||
        i >= shape_->GetCount())
        return;
    CopyRange(source.Elements(), i, 0, 1);
}

void AData::WriteValueText(std::string& text, int indent, int depth, int& counter, const ANumberFormat* style,
                           bool quote) const {
    if (Elements() == nullptr)
        return;
    // Past the last dimension stands a single element. The counter is its flat index and moves on
    // by one per element written, which matches the row-major order of the recursion.
    if (depth >= shape_->GetRank()) {
        std::string element;
        ElementToText(element, counter, style, quote);
        text += element;
        ++counter;
        return;
    }
    const int n = shape_->GetSize(depth);
    // A row of more than ten entries starts on its own line, except before the first element,
    // where the counter is still 0. A negative indent counts as none.
    if (n > 10 && counter > 0) {
        text += '\n';
        text.append(static_cast<size_t>(2 * (indent > 0 ? indent : 0)), ' ');
    }
    text += '{';
    for (int m = 0; m < n; ++m) {
        if (m > 0)
            text += ", ";
        WriteValueText(text, indent, depth + 1, counter, style, quote);
    }
    text += '}';
}

void AData::WriteSubArrayText(std::string& text, int indent, const std::vector<int32_t>& subscripts,
                              int depth, int& counter, const ANumberFormat* style, bool quote) const {
    // Moves the counter to the first element of the chosen part, adding to what the caller passed
    // in. With shape {2, 3} and subscripts {1} it advances by 3, and writing starts one dimension
    // deeper, giving elements 3 to 5.
    for (size_t d = 0; d < subscripts.size() && static_cast<int>(d) < shape_->GetRank(); ++d)
        counter += subscripts[d] * shape_->GetStrides()[d];
    WriteValueText(text, indent, depth + static_cast<int>(subscripts.size()), counter, style, quote);
}

std::string AData::ValueText(const ANumberFormat* style, bool quote) const {
    std::string text;
    int counter = 0;
    WriteValueText(text, 0, 0, counter, style, quote);
    return text;
}

const std::vector<int32_t>& ADataSubscriptText::Subscripts(int index) {
    // The index is the only key of the cache, so the result holds for as long as the data keeps
    // its shape.
    if (index == subscriptIndex_)
        return subscripts_;
    const ADimensions* shape = data_.GetDimensions();
    // One entry more than the rank keeps an end marker behind the last subscript; Text stops
    // there, and a scalar gets an empty text.
    subscripts_.assign(static_cast<size_t>(shape->GetRank()) + 1, ADimensions::EndMarker);
    int rest = index;
    for (int d = 0; d < shape->GetRank(); ++d) {
        const int stride = shape->GetStrides()[d];
        // Peels off one dimension at a time: index 5 in shape {2, 3} has strides 3 and 1, so 5 / 3
        // = 1 with rest 2, then 2 / 1 = 2, giving [1][2]. A zero stride yields subscript 0 instead
        // of a division by zero.
        subscripts_[static_cast<size_t>(d)] = stride > 0 ? rest / stride : 0;
        rest = stride > 0 ? rest % stride : rest;
    }
    subscriptIndex_ = index;
    return subscripts_;
}

const std::string& ADataSubscriptText::Text(int index) {
    if (index == textIndex_)
        return text_;
    const std::vector<int32_t>& subscripts = Subscripts(index);
    text_.clear();
    for (int32_t s : subscripts) {
        if (s == ADimensions::EndMarker)
            break;
        text_ += "[" + std::to_string(s) + "]";
    }
    textIndex_ = index;
    return text_;
}

// --- floating point ---

int AFloatData::GetDouble(double* value, int i) const {
    if (!InRange(i))
        return IKivano::IADataIndexOutOfRange;
    *value = ElementData()[i];
    return IKivano::IADataDone;
}

int AFloatData::SetDouble(double value, int i) {
    if (!InRange(i))
        return IKivano::IADataIndexOutOfRange;
    ElementData()[i] = value;
    return IKivano::IADataDone;
}

void AFloatData::ElementToText(std::string& text, int i, const ANumberFormat* style, bool) const {
    if (!InRange(i)) {
        text.clear();
        return;
    }
    const double value = ElementData()[i];
    text = style != nullptr ? style->FormatNumber(value) : FormatNumberRoundTrip(value);
}

int AFloatData::ElementFromText(std::string_view text, int i) {
    if (!InRange(i))
        return 0;
    // Parsing into a local keeps the element as it was when the text is rejected.
    double value = 0;
    if (!ReadWholeNumber<double>(text, value, &ParseDouble))
        return 0;
    ElementData()[i] = value;
    return 1;
}

// --- integers ---

int AIntData::GetInt(int* value, int i) const {
    if (!InRange(i))
        return IKivano::IADataIndexOutOfRange;
    *value = ElementData()[i];
    return IKivano::IADataDone;
}

int AIntData::SetInt(int value, int i) {
    if (!InRange(i))
        return IKivano::IADataIndexOutOfRange;
    ElementData()[i] = value;
    return IKivano::IADataDone;
}

void AIntData::ElementToText(std::string& text, int i, const ANumberFormat*, bool) const {
    text = InRange(i) ? std::to_string(ElementData()[i]) : std::string();
}

int AIntData::ElementFromText(std::string_view text, int i) {
    if (!InRange(i))
        return 0;
    int32_t value = 0;
    if (!ReadWholeNumber<int32_t>(text, value, &ParseInt))
        return 0;
    ElementData()[i] = value;
    return 1;
}

// --- strings ---

int AStringData::GetString(const char** text, int i) const {
    if (!InRange(i))
        return IKivano::IADataIndexOutOfRange;
    *text = elements_[static_cast<size_t>(i)].GetString();
    return IKivano::IADataDone;
}

int AStringData::SetString(const char* text, int i) {
    if (!InRange(i))
        return IKivano::IADataIndexOutOfRange;
    elements_[static_cast<size_t>(i)] = ACollectedStr::Collect(text);
    return IKivano::IADataDone;
}

void AStringData::ElementToText(std::string& text, int i, const ANumberFormat*, bool quote) const {
    if (!InRange(i)) {
        text.clear();
        return;
    }
    const std::string_view element = elements_[static_cast<size_t>(i)].GetView();
    text = quote ? QuoteStringLiteral(element) : std::string(element);
}

// Takes the text literally, without removing quotes or decoding references, so only a bad index is
// rejected.
int AStringData::ElementFromText(std::string_view text, int i) {
    if (!InRange(i))
        return 0;
    elements_[static_cast<size_t>(i)] = ACollectedStr::Collect(text);
    return 1;
}

namespace {

// The code of the reference at text[i] ("&#", one to five digits, ";"), or 0 when none stands
// there; `length` receives its length.
uint32_t ReferenceAt(std::string_view text, size_t i, size_t& length) {
    // Here i may equal the text's length, as when DecodeStringLiteral looks behind a final
    // reference; compare then sees an empty piece and finds no match.
    if (text.compare(i, 2, "&#") != 0)
        return 0;
    size_t k = i + 2;
    uint32_t code = 0;
    while (k < text.size() && (text[k] >= '0' && text[k] <= '9') && k - i - 2 < 5)
        code = code * 10 + static_cast<uint32_t>(text[k++] - '0');
    // A sixth digit fails here because the loop stops after five and finds no semicolon. Code 0 is
    // refused since 0 means no reference. "&#65;" gives code 65 and length 5.
    if (k == i + 2 || k >= text.size() || text[k] != ';' || code == 0 || code > 0xFFFF)
        return 0;
    length = k + 1 - i;
    return code;
}

} // namespace

std::string QuoteStringLiteral(std::string_view text) {
    std::string result = "\"";
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        // An ampersand is escaped only before '#', so "a&b" stays as it is while "&#65;" becomes
        // "&#38;#65;" and does not read back as "A".
        const bool startsReference = c == '&' && k + 1 < text.size() && text[k + 1] == '#';
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
        if (c == '"' || control || startsReference)
            result += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        else
            result += c;
    }
    result += '"';
    return result;
}

std::string DecodeStringLiteral(std::string_view text) {
    if (text.find("&#") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    // Decoded output is not scanned again: "&#38;#65;" yields '&' and then the plain characters
    // "#65;".
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const uint32_t code = ReferenceAt(text, i, length);
        if (code == 0) {
            out += text[i++];
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            size_t secondLength = 0;
            const uint32_t second = ReferenceAt(text, i + length, secondLength);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                // Both halves must be converted together, as neither is a character alone: 55357
                // and 56832 (0xD83D, 0xDE00) make U+1F600.
                const char16_t pair[2] = {static_cast<char16_t>(code), static_cast<char16_t>(second)};
                out += WideToAnsi(std::u16string_view(pair, 2));
                i += length + secondLength;
                continue;
            }
        }
        // Reached by a low surrogate or by a high one without its partner. Only this reference is
        // copied as written; the next is read afresh, so "&#55357;&#65;" becomes "&#55357;A".
        if (code >= 0xD800 && code <= 0xDFFF) {
            out.append(text.substr(i, length));
        } else {
            const char16_t unit = static_cast<char16_t>(code);
            out += WideToAnsi(std::u16string_view(&unit, 1));
        }
        i += length;
    }
    return out;
}
