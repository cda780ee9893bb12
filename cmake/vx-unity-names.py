#!/usr/bin/env python3
"""Names a C++ source defines for itself alone, for grouping sources into unity batches.

Usage: vx-unity-names.py LISTING OUT BATCH

A unity batch compiles several sources as one: two sources that each define a name of their own
(in an anonymous namespace, as a file-level static or as a macro) clash there. LISTING holds lines
"<target>\t<source>"; this writes to OUT a line "<target>\t<source>\t<group>" for each source that
can share a batch (VxUnity.cmake): the sources of a target are put, in their listed order, into the
first group of at most BATCH sources none of which defines one of the source's file-level names
(outside any named scope of its own: the entities of its anonymous namespaces, its file-level
statics, its macros, the types it defines), so two sources with the same helper's name simply go
to different batches. A source left alone in its group is not written: it compiles on its own.

The sources are formatted by clang-format (one declaration head per line, braces on their own line
for namespaces and functions), which keeps this scan simple; it errs towards finding too many names,
which only moves a source to another batch.
"""
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "const", "constexpr", "consteval", "constinit", "static", "inline", "extern", "thread_local",
    "volatile", "unsigned", "signed", "long", "short", "int", "char", "bool", "void", "double",
    "float", "auto", "struct", "class", "union", "enum", "typename", "template", "using", "typedef",
    "noexcept", "override", "final", "mutable", "explicit", "virtual", "friend", "operator",
    "decltype", "return", "namespace", "std", "size_t", "uint8_t", "uint16_t", "uint32_t",
    "uint64_t", "int8_t", "int16_t", "int32_t", "int64_t", "wchar_t", "char16_t", "char32_t",
}


def strip(text):
    """The text less comments, string and character literals (kept as empty quotes)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append(c + c)
        else:
            out.append(c)
            i += 1
    return "".join(out)


def declared_name(head):
    """The name a declaration head declares ("static int f(int" -> f), or None."""
    head = re.sub(r"template\s*<[^;{]*?>\s*", "", head)
    head = re.sub(r"\[\[.*?\]\]\s*", "", head)
    head = head.strip()
    if not head or head.startswith("#") or head.startswith("namespace "):
        return None
    # A using-declaration ("using std::string") may be repeated; an alias ("using X = ...") not.
    if head.startswith("using ") and "=" not in head:
        return None
    m = re.match(r"(?:typedef\s.*?\b)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[.*?\]\]\s*)?([A-Za-z_]\w*)", head)
    if m and not head.startswith("typedef"):
        return m.group(1)
    m = re.match(r"using\s+([A-Za-z_]\w*)\s*=", head)
    if m:
        return m.group(1)
    m = re.search(r"operator\s*([^\s(]+)\s*\(", head)
    if m:
        return "operator" + m.group(1)
    # The last identifier before the first '(' (a function), '=', '[' or '{' (a variable).
    cut = len(head)
    for stop in "(=[{":
        at = head.find(stop)
        if 0 <= at < cut:
            cut = at
    names = [w for w in IDENT.findall(head[:cut]) if w not in KEYWORDS]
    return names[-1] if names else None


def clean(head):
    """A statement head less the macro invocations before it (VX_IMPLEMENT_CLASSNAME(A) has no
    semicolon of its own, so it heads the next declaration)."""
    h = " ".join(head.split())
    while True:
        m = re.match(r"[A-Z][A-Z0-9_]*\s*\([^()]*\)\s*(?=\S)", h)
        if not m:
            return h
        h = h[m.end():]


class Scan:
    """What one file declares at file level."""

    def __init__(self):
        self.names = set()  # defined for itself: anonymous namespaces, statics, macros, own types
        self.uses = set()  # namespaces it makes visible at file level (using namespace X)
        self.used = set()  # names it makes visible at file level (using X::name)
        self.ns_names = {}  # named namespace -> the names declared directly in it
        self.types = set()  # "ns::Type" of every type it defines at namespace scope
        self.includes = set()  # the file names of its quoted includes


def scan(path):
    """The file-level declarations of a source or header (see Scan)."""
    out = Scan()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
    except OSError:
        return out
    for m in re.finditer(r"^\s*#\s*define\s+([A-Za-z_]\w*)", raw, re.M):
        out.names.add("#" + m.group(1))
    for m in re.finditer(r'^\s*#\s*include\s*"([^"]+)"', raw, re.M):
        out.includes.add(m.group(1).rsplit("/", 1)[-1])
    text = strip(raw)
    # Preprocessor lines out (their names are taken above).
    text = re.sub(r"^\s*#.*?(?<!\\)$", "", text, flags=re.M)
    # A stack of scopes: ("anon",), ("named", name), ("extern",) (extern "C"), ("other",) (class,
    # function, initialiser...).
    stack = []
    head = []

    def at_namespace_scope():
        return all(s[0] in ("anon", "named", "extern") for s in stack)

    def namespace():
        return "::".join(s[1] for s in stack if s[0] == "named")

    def declare(h, is_type, own=False):
        """Records the name a declaration head at namespace scope declares."""
        name = declared_name(h)
        if not name:
            return
        if any(s[0] == "anon" for s in stack):
            out.names.add(name)
            return
        ns = namespace()
        if ns:
            out.ns_names.setdefault(ns, set()).add(name)
        if is_type:
            out.types.add(ns + "::" + name)
        # Outside an anonymous namespace: a file-level static, a type the file defines, or an
        # unqualified definition in a named namespace (a test's helper namespace); a qualified
        # one ("A::f") defines what a header declared.
        if (own or is_type or re.match(r"(template\s*<.*>\s*)?static\b", h)
                or (ns and "::" not in h.split("(")[0])):
            out.names.add(name)

    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "{":
            h = clean("".join(head))
            local = at_namespace_scope()
            if re.fullmatch(r"(inline\s+)?namespace", h):
                stack.append(("anon",))
            elif re.fullmatch(r"(inline\s+)?namespace\s+[\w:]+", h):
                stack.append(("named", h.split()[-1]))
            elif h.startswith('extern ""'):
                stack.append(("extern",))
            else:
                if local:
                    macro = re.fullmatch(r"[A-Z][A-Z0-9_]*\s*\(.*\)", h)
                    if macro:
                        # A macro that opens a body (a test: TEST_F(Suite, Name) {) defines what
                        # its arguments name.
                        if any(s[0] == "anon" for s in stack):
                            out.names.add(re.sub(r"\s+", "", h))
                    else:
                        is_type = bool(re.match(r"(template\s*<.*>\s*)?(struct|class|union|enum)\b", h))
                        declare(h, is_type)
                stack.append(("other",))
            head = []
        elif c == "}":
            if stack:
                stack.pop()
            head = []
        elif c == ";":
            h = clean("".join(head))
            if at_namespace_scope() and h:
                m = re.fullmatch(r"using\s+namespace\s+([\w:]+)", h)
                used = re.fullmatch(r"using\s+(?:typename\s+)?[\w:]*::(\w+)", h)
                if m:
                    out.uses.add(m.group(1).lstrip(":"))
                elif used:
                    out.used.add(used.group(1))
                elif re.match(r"(using\s+\w+\s*=|typedef\b)", h):
                    # An alias is the file's own name wherever it stands.
                    declare(h, False, own=True)
                elif not re.fullmatch(r"(class|struct|union|enum(\s+class)?)\s+\w+", h):
                    # (A forward declaration declares nothing of its own.)
                    declare(h, False)
            head = []
        else:
            head.append(c)
        i += 1
    return out


def names_of(path):
    """The names a source defines for itself alone."""
    return scan(path).names


def project_files(root):
    """The headers and sources of the project below root (less build and hidden folders)."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


class Source:
    """A source with what it brings into a batch."""

    def __init__(self, path, scanned, everything, headers_named, duplicated):
        own = scanned[path]
        self.path = path
        self.names = own.names
        # The names its using-declarations and -directives make visible to the sources after it
        # in a batch.
        self.uses = set(own.used)
        for ns in own.uses:
            self.uses |= everything.get(ns, set())
        # Of each type that two headers define, the header this source includes.
        self.tags = {}
        seen, pending = set(), list(own.includes)
        while pending:
            name = pending.pop()
            if name in seen:
                continue
            seen.add(name)
            for header in headers_named.get(name, ()):
                for kind in scanned[header].types & duplicated.keys():
                    self.tags.setdefault(kind, header)
                pending.extend(scanned[header].includes)

    def fits(self, group):
        return (len(group.members) < group.limit and not (self.names & group.names)
                and not (self.uses & group.names) and not (self.names & group.uses)
                and all(group.tags.get(kind, header) == header for kind, header in self.tags.items()))


class Group:
    def __init__(self, limit):
        self.limit = limit
        self.members = []
        self.names, self.uses, self.tags = set(), set(), {}

    def add(self, source):
        self.members.append(source.path)
        self.names |= source.names
        self.uses |= source.uses
        self.tags.update(source.tags)


def main():
    listing, out, batch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    targets = {}
    with open(listing, encoding="utf-8") as f:
        for line in f:
            target, _, source = line.rstrip("\n").partition("\t")
            if source:
                targets.setdefault(target, []).append(source)
    files = set(project_files(root))
    for sources in targets.values():
        files.update(sources)
    scanned = {path: scan(path) for path in files}
    # What each named namespace declares, over every file (for the using-directives).
    everything = {}
    for found in scanned.values():
        for ns, names in found.ns_names.items():
            everything.setdefault(ns, set()).update(names)
    # Headers by file name (includes are matched by it), and the types two headers define.
    headers_named, defined_by = {}, {}
    for path, found in scanned.items():
        if path.endswith(".h"):
            headers_named.setdefault(os.path.basename(path), []).append(path)
            for kind in found.types:
                defined_by.setdefault(kind, set()).add(path)
    duplicated = {kind: paths for kind, paths in defined_by.items() if len(paths) > 1}
    lines = []
    for target, paths in targets.items():
        groups = []
        for path in paths:
            source = Source(path, scanned, everything, headers_named, duplicated)
            group = next((g for g in groups if source.fits(g)), None)
            if group is None:
                group = Group(batch)
                groups.append(group)
            group.add(source)
        for number, group in enumerate(groups):
            if len(group.members) > 1:
                for path in group.members:
                    lines.append(f"{target}\t{path}\t{number}\n")
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
