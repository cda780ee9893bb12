#!/usr/bin/python3
"""Writes the hand-made PostScript and EPS files that the comment scanner's tests read and that seed
its fuzz corpus. Run it from anywhere; it rewrites the files beside itself and in fuzz/dsc/corpus."""
import os
import shutil
import struct

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, '..', '..', '..', 'fuzz', 'dsc', 'corpus')
files = {}


def ps(text):
    return text.encode('latin-1')


# Bounding box, pages and custom colours deferred to the trailer; driver parameters with
# continuations; a resource whose body holds comment lines that must not count; three pages.
files['atend.ps'] = ps("""%!PS-Adobe-3.0
%%Title: (Atend \\(test\\) file)
%%Title: Second title
%%Creator: First creator
%%Creator:   Last creator\t
%%BoundingBox: (atend)
%%Pages: (atend)
%%DocumentCustomColors: (atend)
%%EndComments
%%BeginProlog
%%BeginResource: procset Test 1 0
%%Page: 99 99
%%Trailer
%%EndResource
%%EndProlog
%%BeginSetup
%%CRVL_DriverParam:  Resolution=600 
%%+ ;Mode=Fast
%%+ ;Copies=2
%%CRVL_DriverParam: Media=Vinyl
%%BeginFeature: *PageSize Letter
%%+ ignored continuation
%%EndFeature
%%+ also ignored
%%EndSetup
%%Page: one 1
newpath 0 0 moveto 100 100 lineto stroke showpage
%%Page: two 2
newpath 0 0 moveto 200 200 lineto stroke showpage
%%Page: (three) 3
newpath 0 0 moveto 300 300 lineto stroke showpage
%%Trailer
%%BoundingBox: 0 0 612 792
%%Pages: 3
%%DocumentCustomColors: (Spot A)
%%+ (Spot B)
%%+ Spot C
%%EOF
""")

# A pre-separated file: every page has a plate colour; plate files in both forms; custom colours in
# the header.
files['separated.ps'] = ps("""%!PS-Adobe-3.0
%%BoundingBox: 10 20 310 420
%%Pages: 4
%%DocumentCustomColors: (Spot A)
%%+ (Spot B)
%%PlateFile: (Cyan) EPS #1234 5678
%%PlateFile: (Black) EPS Local black.eps
%%EndComments
%%BeginSetup
%%EndSetup
%%PlateColor: Orphan
%%Page: 1 1
%%PlateColor: Cyan
%%Page: 2 2
%%PlateColor: Magenta
%%Page: 3 3
%%PlateColor: Yellow
%%Page: 4 4
%%PlateColor: (Spot A)
%%Trailer
%%EOF
""")

# A file whose last page has a plate colour missing: not separated.
files['partly_separated.ps'] = ps("""%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
%%BeginSetup
%%EndSetup
%%Page: 1 1
%%PlateColor: Cyan
%%Page: 2 2
%%Trailer
""")

# Embedded material that must be passed over: binary and byte-counted data whose bytes hold page
# comments at line starts, hex data, a nested document, a file, a font and an MSEPS preamble.
binary = b'\n%%Page: bogus 1\n' + bytes(range(256)) + b'\n%%Trailer\n'
data_block = b'\r%%Page: bogus 2\r\x00\x01\x02%%Trailer\n'
files['embedded.ps'] = (ps("""%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
%%BeginSetup
%%EndSetup
%%Page: 1 1
%%BeginBinary: """ + str(len(binary)) + """
""") + binary + ps("""
%%EndBinary
%%BeginData: """ + str(len(data_block)) + """ Binary Bytes
""") + data_block + ps("""
%%EndData
%%BeginData: 2 Hex Lines
%%Page: hex-is-read 3
%%EndData
%%BeginDocument: inner.eps
%!PS-Adobe-3.0 EPSF-3.0
%%BeginDocument: innermost.eps
%%Page: nested 1
%%EndDocument
%%Page: nested 2
%%Trailer
%%EndDocument
%%BeginFile: data.txt
%%Page: in-file 1
%%EndFile
%%BeginFont: Test
%%Page: in-font 1
%%EndFont
%MSEPS Preamble 1
%%Page: in-preamble 1
%MSEPS Trailer 1
%%Page: 2 2
%%Trailer
%%EOF
"""))

# High-resolution box first: the later integer box is ignored.
files['hires.eps'] = ps("""%!PS-Adobe-3.0 EPSF-3.0
%%HiResBoundingBox: 0.5 0.5 100.25 50.75
%%BoundingBox: 0 0 101 51
%%EndComments
%%EOF
""")

# The imageable area gives the box when no high-resolution box was read.
files['imageable.ps'] = ps("""%!PS-Adobe-2.0
%ADO_ImageableArea: 18 36 576 720
%%EndComments
""")

# EPSI preview: four preview lines, then the body.
files['epsi.eps'] = ps("""%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 8 4
%%EndComments
%%BeginPreview: 8 4 1 4
% ff
% 81
% 81
% ff
%%EndPreview
%%BeginSetup
%%EndSetup
%%Page: 1 1
%%Trailer
%%EOF
""")

# A job with a control-D in front, as some drivers write it.
files['ctrl_d.ps'] = b'\x04' + ps("""%!PS-Adobe-3.0
%%Title: (Control D)
%%BoundingBox: 1 2 3 4
%%Pages: 1
%%EndComments
%%BeginSetup
%%EndSetup
%%Page: 1 1
showpage
%%Trailer
%%EOF
""") + b'\x04'


def dos_eps(body, wmf=b'', tiff=b''):
    """A DOS EPS binary header (30 bytes, padded to 32), then PostScript, WMF and TIFF sections."""
    ps_offset = 32
    wmf_offset = ps_offset + len(body) if wmf else 0
    tiff_offset = ps_offset + len(body) + len(wmf) if tiff else 0
    header = struct.pack('<IIIIIIIH', 0xC6D3D0C5, ps_offset, len(body), wmf_offset, len(wmf),
                         tiff_offset, len(tiff), 0xFFFF)
    return header + b'\0\0' + body + wmf + tiff


eps_body = ps("""%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 5 6 70 80
%%Creator: (Binary \\050header\\051)
%%EndComments
%%BeginPreview: 1 1 1 1
% 00
%%EndPreview
%%EOF
""")
files['dos_tiff.eps'] = dos_eps(eps_body, tiff=b'II*\0' + bytes(60))
files['dos_wmf.eps'] = dos_eps(eps_body, wmf=b'\xd7\xcd\xc6\x9a' + bytes(40), tiff=b'II*\0' + bytes(20))

# Crafted inputs that once made the scanner loop or misread.
files['negative_count.ps'] = ps("""%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%BeginSetup
%%EndSetup
%%Page: 1 1
%%BeginBinary: -40
%%Page: after 2
%%Trailer
""")
files['wrapping_count.ps'] = ps("""%!PS-Adobe-3.0
%%EndComments
%%BeginSetup
%%EndSetup
%%Page: 1 1
%%BeginData: 4294967200 Binary Bytes
%%Page: after 2
%%BeginBinary: 99999999999999999999999999999
%%Trailer
""")
files['huge_pages.ps'] = ps("""%!PS-Adobe-3.0
%%Pages: 99999999999999999999
%%BeginPreview: 1 1 1 99999999999999
% 00
""")
files['no_trailer.ps'] = ps("""%!PS-Adobe-3.0
%%EndComments
%%BeginSetup
%%EndSetup
%%Page: 1 1
showpage
%%Page: 2 2
showpage
""")
bad = struct.pack('<IIIIIIIH', 0xC6D3D0C5, 0xFFFFFFF0, 0x40, 0, 0, 0xFFFFFF00, 0x200, 0xFFFF)
files['dos_bad_offsets.eps'] = bad + b'\0\0' + eps_body
bad = struct.pack('<IIIIIIIH', 0xC6D3D0C5, 32, 0xFFFFFFF0, 40, 0xFFFFFFF0, 0, 0, 0xFFFF)
files['dos_wrapping_length.eps'] = bad + b'\0\0' + eps_body

os.makedirs(corpus, exist_ok=True)
for name, data in sorted(files.items()):
    # The scanner reads a 128-byte header first: pad short files with a trailing comment line.
    if len(data) < 128:
        data += b'%' + b' ' * (127 - len(data)) + b'\n'
    for folder in (here, corpus):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
