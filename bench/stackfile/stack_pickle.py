# The peer of the stack-file comparison: Python's pickle writing and
# reading the content of the benchmark stacks (obj_stackfile_bench.cpp
# builds it: 1,000 cards of 20 controls, every control type twice a card,
# a background group shared by all cards), as dictionaries, lists, texts
# and bytes holding the same properties.
#   stack_pickle.py make FILE       writes the content to FILE
#   stack_pickle.py maketext FILE   writes the content of the text-heavy
#                                   stack (2,000 cards of 10 fields, four
#                                   paragraphs each) to FILE
#   stack_pickle.py bytes KX FILE   writes the bytes of the stack file KX
#                                   to FILE as one bytes object (the
#                                   same bytes, without their structure)
#   stack_pickle.py load FILE       reads it
#   stack_pickle.py save FILE OUT N reads it, then writes it to OUT N times
#                                   as the engine saves: a temporary file
#                                   beside OUT, synced, renamed over it
import os, pickle, sys, tempfile

CARDS = 1000
CONTROLS_PER_CARD = 20


def common(ident, name, flags, control):
    return {"id": ident, "name": name, "flags": 0x800 | 0x1000000 | flags | 0x10,
            "rect": (control % 5 * 120, control // 5 * 40, 110, 32),
            "script": "on mouseUp\n  put the long id of me into msg\nend mouseUp\n"}


def control(ident, card, number):
    name = "control %d" % ident
    kind = number % 10
    if kind == 0:
        r = common(ident, name, 0x200000, number)
        r.update(type="button", label="Button %d" % ident, hilites=[(card, 1)])
    elif kind == 1:
        r = common(ident, name, 0, number)
        r.update(type="field", text=[(card, ["Line %d of the field on card %d" % (line, card) for line in range(3)])])
    elif kind == 2:
        r = common(ident, name, 0x4000 | 0x10000, number)
        r.update(type="scrollbar", position=card % 8192, startText="0", endText="1000")
    elif kind == 3:
        r = common(ident, name, 6, number)
        r.update(type="graphic", points=[(i * 10, i * i % 40) for i in range(12)])
    elif kind == 4:
        r = common(ident, name, 0, number)
        r.update(type="eps", postScript="%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n"
                 "%%EndComments\n%%Page: 1 1\nnewpath 0 0 moveto 100 50 lineto stroke\nshowpage\n", pages=[70])
    elif kind == 5:
        r = common(ident, name, 0, number)
        r.update(type="palette")
    elif kind == 6:
        r = common(ident, name, 0, number)
        r.update(type="magnifier")
    elif kind == 7:
        r = common(ident, name, 0, number)
        r.update(type="player", fileName="movies/clip%d.mov" % ident, callbacks="100,tick\n200,tock")
    elif kind == 8:
        r = common(ident, name, 0x60000, number)
        r.update(type="image", data=bytes([ident % 251]) * 400)
    else:
        r = common(ident, name, 0x6000, number)
        r.update(type="group")
    return r


def make_stack(cards_count, per_card, record, name):
    """The stack: cards_count cards of per_card controls each made by record(id, card id, place)."""
    background = 2
    following = 3 + cards_count
    cards, controls = [], []
    for c in range(cards_count):
        card_id = 3 + c
        refs = [background]
        for g in range(per_card):
            refs.append(following)
            controls.append(record(following, card_id, g))
            following += 1
        cards.append({"id": card_id, "name": "card %d" % (c + 1), "flags": 0x800, "rect": (0, 0, 640, 480),
                      "refs": refs})
    shared = {"id": background, "name": "background", "flags": 0x800 | 0x6000, "rect": (0, 0, 640, 40),
              "type": "group"}
    return {"id": following, "name": name, "flags": 0x1200840, "rect": (0, 0, 640, 480), "cards": cards,
            "backgrounds": [shared], "controls": controls}


def make():
    return make_stack(CARDS, CONTROLS_PER_CARD, control, "Bench")


TEXT_CARDS = 2000
TEXT_FIELDS_PER_CARD = 10
TEXT_PARAGRAPHS_PER_FIELD = 4
TEXT_PARAGRAPH_LENGTH = 206
TEXT_COLOURED_LENGTH = 20
FILLER = ("The quick brown fox jumps over the lazy dog while the field keeps every line of its text in order, "
          "and the reader turns the cards one after another to find the paragraph it was looking for; "
          "nothing here is more than plain words set down in a row, the way a long note reads.")


def text_paragraph(paragraph, field, card):
    text = "Paragraph %d of field %d on card %d. " % (paragraph, field, card)
    return text + FILLER[:TEXT_PARAGRAPH_LENGTH - len(text)]


def text_field(ident, card, number):
    r = common(ident, "field %d" % ident, 0, number)
    r.update(type="field", script="", rect=(number % 5 * 120, number // 5 * 40, 110, 120))
    paragraphs = [text_paragraph(p, ident, card) for p in range(TEXT_PARAGRAPHS_PER_FIELD)]
    # The last paragraph in two runs: a coloured opening, then plain text.
    last = paragraphs[-1]
    paragraphs[-1] = {"text": last, "runs": [{"flags": 0x7000000 | 0x4000, "textColor": (0xFFFF, 0, 0),
                                              "start": 0, "length": TEXT_COLOURED_LENGTH},
                                             {"flags": 0x7000000, "start": TEXT_COLOURED_LENGTH,
                                              "length": len(last) - TEXT_COLOURED_LENGTH}]}
    r["text"] = [(card, paragraphs)]
    return r


def make_text():
    return make_stack(TEXT_CARDS, TEXT_FIELDS_PER_CARD, text_field, "Text")


def save(content, path):
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".save-", dir=folder)
    with os.fdopen(fd, "wb") as f:
        pickle.dump(content, f, protocol=pickle.HIGHEST_PROTOCOL)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temporary, path)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "make":
        save(make(), path)
        return
    if mode == "maketext":
        save(make_text(), path)
        return
    if mode == "bytes":
        with open(path, "rb") as f:
            save(f.read(), sys.argv[3])
        return
    with open(path, "rb") as f:
        content = pickle.load(f)
    if mode == "save":
        for _ in range(int(sys.argv[4])):
            save(content, sys.argv[3])


main()
