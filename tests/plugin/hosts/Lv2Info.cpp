/*
 * Runs the LV2 command line tools and turns their text into structures that tests can query.
 * Capture returns a shell command's output and exit status. ParseLv2Info reads the indented
 * lv2info listing line by line, carrying the open port, the current field and the scale point
 * block from one line to the next. ParseNTriples builds a nested map of statements, and
 * PortsBySymbol follows a plugin's port nodes through it. PortsBySymbol returns pointers into that
 * map, so the map must outlive the result and stay unchanged.
 */
#include "Lv2Info.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace hosttest {

namespace {

// Strips spaces and tabs at both ends; text made of nothing else gives an empty string.
std::string Trim(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t") + 1 - begin);
}

// lv2info writes a field as tabs, "Key:", spaces and its value, and each further value of
// the field on a line of its own: tabs, then spaces. "Key:   value" -> key and value; false
// for such a continuation line.
bool SplitField(const std::string& line, std::string* key, std::string* value) {
    const size_t text = line.find_first_not_of('\t');
    if (text == std::string::npos || line[text] == ' ')
        return false;
    // The first colon ends the key, so a value with colons of its own, such as a URI, stays whole.
    const size_t colon = line.find(':', text);
    if (colon == std::string::npos)
        return false;
    *key = line.substr(text, colon - text);
    *value = Trim(line.substr(colon + 1));
    return true;
}

} // namespace

// Fields seen before the first port heading belong to the plugin, later ones to the port opened
// last. The result is also false when no port was found, and by then the plugin may be partly
// filled.
bool ParseLv2Info(const std::string& text, InfoPlugin* plugin) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || Trim(line).empty())
        return false;
    plugin->uri = Trim(line);
    InfoPort* port = nullptr;
    std::string key; // the field a continuation line adds to
    bool inScalePoints = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) {
            inScalePoints = false;
            continue;
        }
        if (trimmed.rfind("Port ", 0) == 0 && trimmed.back() == ':') {
            plugin->ports.emplace_back();
            // Growing the vector can move its ports, so the pointer is taken afresh after each
            // emplace_back.
            port = &plugin->ports.back();
            // The text passed on still ends in the colon, where stoi stops: "Port 12:" leaves
            // "12:" and gives 12.
            port->index = std::stoi(trimmed.substr(5));
            key.clear();
            inScalePoints = false;
            continue;
        }
        // Tried before SplitField, because a label may contain a colon that would otherwise be
        // taken for the end of a key.
        if (port && inScalePoints) {
            // 4 = "label"
            const size_t equals = trimmed.find(" = \"");
            if (equals != std::string::npos && trimmed.back() == '"') {
                // For 4 = "label" the separator is found at 1, so the label starts at 5 and has 11
                // - 1 - 5 = 5 characters, without its quotes.
                port->scalePoints[std::stod(trimmed.substr(0, equals))] =
                    trimmed.substr(equals + 4, trimmed.size() - equals - 5);
                continue;
            }
            // The first line of another shape ends the block and is then read as an ordinary
            // field.
            inScalePoints = false;
        }
        std::string field, value;
        // An empty key matches no field below, so continuation lines under a nested field are
        // dropped along with it.
        if (SplitField(line, &field, &value))
            // The plugin's own fields sit one tab deep; deeper ones belong to a block inside
            // one of them (each UI's class and binary under "UIs").
            key = !port && line.find_first_not_of('\t') > 1 ? std::string() : field;
        else
            value = trimmed; // a continuation of the field above
        if (!port) {
            if (key == "Name")
                plugin->name = value;
            else if (key == "Class")
                plugin->pluginClass = value;
            else if (key == "Has latency")
                plugin->latency = value;
            else if (key == "Presets" && !value.empty())
                plugin->presets.push_back(value);
            continue;
        }
        if (key == "Type")
            port->types.insert(value);
        else if (key == "Symbol")
            port->symbol = value;
        else if (key == "Name")
            port->name = value;
        else if (key == "Minimum")
            port->minimum = std::stod(value);
        else if (key == "Maximum")
            port->maximum = std::stod(value);
        else if (key == "Default")
            port->defaultValue = std::stod(value);
        else if (key == "Properties")
            port->properties.insert(value);
        else if (key == "Scale Points")
            inScalePoints = true;
    }
    return !plugin->ports.empty();
}

// Objects of the same subject and predicate collect in the order they appear. Lines without a
// subject or predicate, such as blank ones, add nothing.
Triples ParseNTriples(const std::string& text) {
    Triples triples;
    std::istringstream lines(text);
    std::string line;
    // One term: <uri>, _:blank or "literal" with an optional ^^<type> or @lang.
    auto term = [](const std::string& s, size_t* at) {
        while (*at < s.size() && s[*at] == ' ')
            ++*at;
        std::string out;
        if (*at >= s.size())
            return out;
        if (s[*at] == '<') {
            const size_t end = s.find('>', *at);
            out = s.substr(*at + 1, end - *at - 1);
            *at = end + 1;
        } else if (s[*at] == '"') {
            size_t i = *at + 1;
            for (; i < s.size() && s[i] != '"'; ++i) {
                // An escaped quote is taken here as content, so it doesn't end the literal.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    ++i;
                    out += s[i] == 'n' ? '\n' : s[i];
                } else {
                    out += s[i];
                }
            }
            *at = i + 1;
            while (*at < s.size() && s[*at] != ' ')
                ++*at; // ^^<type> or @lang
        } else {
            // A blank node keeps its "_:" prefix, so the same text links it as an object to its
            // own statements as a subject.
            const size_t end = s.find(' ', *at);
            out = s.substr(*at, end - *at);
            *at = end;
        }
        return out;
    };
    while (std::getline(lines, line)) {
        size_t at = 0;
        // The order of these calls matters: each one moves the position past the term it read.
        const std::string subject = term(line, &at);
        const std::string predicate = term(line, &at);
        const std::string object = term(line, &at);
        if (!subject.empty() && !predicate.empty())
            triples[subject][predicate].push_back(object);
    }
    return triples;
}

std::map<std::string, const std::map<std::string, std::vector<std::string>>*>
PortsBySymbol(const Triples& triples, const std::string& plugin) {
    std::map<std::string, const std::map<std::string, std::vector<std::string>>*> ports;
    const auto subject = triples.find(plugin);
    if (subject == triples.end())
        return ports;
    const auto list = subject->second.find(kLv2 + "port");
    if (list == subject->second.end())
        return ports;
    // Nodes without statements or without a symbol are left out; if two ports share a symbol, the
    // later one wins.
    for (const std::string& node : list->second) {
        const auto port = triples.find(node);
        if (port == triples.end())
            continue;
        const auto symbol = port->second.find(kLv2 + "symbol");
        if (symbol != port->second.end() && !symbol->second.empty())
            ports[symbol->second.front()] = &port->second;
    }
    return ports;
}

std::string Capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    // pclose waits for the command to end, so the output is drained first; a command blocked on a
    // full pipe would never finish.
    const int result = pclose(pipe);
    // A command ended by a signal has no exit code and reports -1, as does a pipe that couldn't be
    // opened.
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

} // namespace hosttest
