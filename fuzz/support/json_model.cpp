#include "support/json_model.hpp"

#include <cmath>
#include <cstdlib>

namespace vesk::fuzz {
namespace {

class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : s_(text), max_depth_(max_depth) {}

  std::optional<JsonValue> document() {
    JsonValue v;
    if (!value(v, 0)) return std::nullopt;
    blank();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void blank() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool value(JsonValue& out, std::size_t open) {
    blank();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      if (open + 1 > max_depth_) return false;
      ++i_;
      return c == '{' ? object(out, open + 1) : array(out, open + 1);
    }
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return string(out.text);
    }
    if (word("null")) return true;
    for (const std::string_view truth : {"true", "false"}) {
      if (word(truth)) {
        out.kind = JsonValue::Kind::Boolean;
        out.text = truth;
        return true;
      }
    }
    out.kind = JsonValue::Kind::Number;
    return number(out.text);
  }

  bool object(JsonValue& out, std::size_t open) {
    out.kind = JsonValue::Kind::Object;
    blank();
    if (eat('}')) return true;
    for (;;) {
      blank();
      std::string key;
      if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return false;
      blank();
      if (!eat(':')) return false;
      JsonValue v;
      if (!value(v, open)) return false;
      out.keys.push_back(std::move(key));
      out.items.push_back(std::move(v));
      blank();
      if (eat(',')) continue;
      return eat('}');
    }
  }

  bool array(JsonValue& out, std::size_t open) {
    out.kind = JsonValue::Kind::Array;
    blank();
    if (eat(']')) return true;
    for (;;) {
      JsonValue v;
      if (!value(v, open)) return false;
      out.items.push_back(std::move(v));
      blank();
      if (eat(',')) continue;
      return eat(']');
    }
  }

  bool number(std::string& out) {
    const std::size_t start = i_;
    eat('-');
    if (eat('0')) {
    } else if (i_ < s_.size() && digit(s_[i_])) {
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    } else {
      return false;
    }
    if (eat('.')) {
      if (i_ >= s_.size() || !digit(s_[i_])) return false;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (i_ >= s_.size() || !digit(s_[i_])) return false;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    out = std::string(s_.substr(start, i_ - start));
    // A number beyond a double's range (1e400) is refused, as the readers'
    // library refuses it; one below it reads as 0.
    return std::isfinite(std::strtod(out.c_str(), nullptr));
  }

  std::optional<unsigned> hex4() {
    if (s_.size() - i_ < 4) return std::nullopt;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (digit(c)) v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes (Unicode's table 3-7).
  bool multibyte(std::string& out) {
    const auto b = [this](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    const unsigned char lead = b(0);
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, lo = 0xA0;
    else if (lead == 0xED) length = 3, hi = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, lo = 0x90;
    else if (lead == 0xF4) length = 4, hi = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return false;
    if (s_.size() - i_ < length) return false;
    if (b(1) < lo || b(1) > hi) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (b(k) < 0x80 || b(k) > 0xBF) return false;
    }
    out.append(s_.substr(i_, length));
    i_ += length;
    return true;
  }

  bool string(std::string& out) {
    if (!eat('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!multibyte(out)) return false;
        continue;
      }
      ++i_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return false;
          if (*cp >= 0xDC00 && *cp <= 0xDFFF) return false;
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (!word("\\u")) return false;
            const auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, *cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text, std::size_t max_depth) {
  return Parser(text, max_depth).document();
}

std::optional<std::uint32_t> as_u32(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::Number) return std::nullopt;
  const std::string& t = value.text;
  if (t.find_first_of(".eE") != std::string::npos) return std::nullopt;
  if (t == "-0") return 0;
  if (t.front() == '-' || t.size() > 10) return std::nullopt;
  const std::uint64_t v = std::stoull(t);
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::vector<const JsonValue*> members_named(const JsonValue& object, std::string_view name) {
  std::vector<const JsonValue*> found;
  for (std::size_t k = 0; k < object.keys.size(); ++k) {
    if (object.keys[k] == name) found.push_back(&object.items[k]);
  }
  return found;
}

}  // namespace vesk::fuzz
