// The text field control: styled, editable text per card (or shared by all
// cards), optional scrollbars, border, list behaviour and tab stops. This
// file holds the field's data, construction, copy, destruction, walks and
// its stack-file record; layout, drawing, editing and events join later.
#ifndef KX_TEXT_FIELD_H
#define KX_TEXT_FIELD_H

#include "objects/obj_control.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KXCardContent;
class KXParagraph;
class KXFlowCache;
class KXKeptFieldLines;
class KXWorkValue;
class KXExpression;
class KXTextRun;
class KXFieldLines;

// Field flags (the object flag word).
enum : uint32_t {
    KXfieldflagvgrid = 0x1,
    KXfieldflaghgrid = 0x2,
    KXfieldflagshowborder = 0x20,
    KXfieldflagopaque = 0x40,
    KXfieldflagshadow = 0x80,
    KXfieldflag3d = 0x100,
    KXfieldflagautotab = 0x4000,
    KXfieldflagdontsearch = 0x8000,
    KXfieldflagdontwrap = 0x10000,
    KXfieldflagfixedlineheight = 0x20000,
    KXfieldflaglocktext = 0x40000,
    KXfieldflagshowlines = 0x80000,
    KXfieldflagsharedtext = 0x100000,
    KXfieldflaglistbehavior = 0x200000,
    KXfieldflaghscrollbar = 0x400000,
    KXfieldflagvscrollbar = 0x800000,
    KXfieldflagmultiplehilites = 0x1000000,
    KXfieldflagnoncontiguoushilites = 0x2000000,
    KXfieldflagtabstops = 0x4000000,
    KXfieldflagnoautohilite = 0x10000000,
    KXfieldflagtogglehilites = 0x20000000,
    KXfieldflag3dhilite = 0x40000000,
    KXfieldflagautoarm = 0x80000000u,
};

// Field state bits besides the control's.
enum : uint32_t {
    KXfieldstateimporting = 0x2,
    KXfieldstatefocused = 0x10,
    KXfieldstatepressed = 0x20,
    KXfieldstateextending = 0x2000,
    // The pointer over the text holds the text cursor shape.
    KXfieldstatecursorshown = 0x10000,
    KXfieldstatechanged = 0x20000,
    KXfieldstatedraghover = 0x100000,
    KXfieldstatepressonselection = 0x200000,
    KXfieldstatevscrollborrowed = 0x400000,
    KXfieldstatehscrollborrowed = 0x800000,
    KXfieldstatemenulist = 0x1000000,
    KXfieldstateclickfocus = 0x2000000,
    KXfieldstatesendingchanged = 0x4000000,
};

// Bit of the layout byte: the next draw re-lays the text out.
enum : uint8_t { KXfieldlayoutpending = 0x01 };

// The property codes the field answers itself.
enum : uint32_t {
    KXfieldpropertyautoarm = 456,
    KXfieldpropertyautohilite = 457,
    KXfieldpropertyautotab = 543,
    KXfieldpropertydontsearch = 544,
    KXfieldpropertydontwrap = 545,
    KXfieldpropertyfixedlineheight = 546,
    KXfieldpropertywidemargins = 547,
    KXfieldpropertyfirstindent = 548,
    KXfieldpropertylocktext = 549,
    KXfieldpropertysharedtext = 550,
    KXfieldpropertyshowlines = 551,
    KXfieldpropertyhscroll = 557,
    KXfieldpropertyvscroll = 558,
    KXfieldpropertyhscrollbar = 559,
    KXfieldpropertyvscrollbar = 560,
    // No script word: a card's scrollbar, by name, borrowed.
    KXfieldpropertyhscrollbarname = 561,
    KXfieldpropertyvscrollbarname = 562,
    KXfieldpropertyscrollbarwidth = 563,
    KXfieldpropertylistbehavior = 564,
    KXfieldpropertymultiplehilites = 575,
    KXfieldpropertynoncontiguoushilites = 576,
    KXfieldpropertytabstops = 578,
    KXfieldpropertytogglehilites = 579,
    KXfieldpropertythreedhilite = 580,
    KXfieldpropertyhgrid = 582,
    KXfieldpropertyvgrid = 583,
    KXfieldpropertypageheights = 584,
    KXfieldpropertypageranges = 585,
    KXfieldpropertyflaggedranges = 601,
    KXfieldpropertytabwidths = 603,
    // The text forms.
    KXfieldpropertyhtmltext = 567,
    KXfieldpropertyrtftext = 568,
    KXfieldpropertystyledtext = 569,
    KXfieldpropertyformattedstyledtext = 570,
    KXfieldpropertyhilitedlines = 577,
    KXfieldpropertyformattedtext = 573,
    KXfieldpropertyplaintext = 571,
    KXfieldpropertyunicodeplaintext = 572,
    KXfieldpropertyunicodeformattedtext = 574,
};

// Execution errors of the field's properties.
enum : uint16_t {
    KXerrorfieldscrollbarwidth = 202,
    KXerrorfieldtabstop = 204,
    KXerrorfieldindent = 351,
};

// Reads a comma-separated list of tab stops (tabStops: a stop below the
// previous one is added to it; tabWidths: each value after the first is
// added to the previous stop) into a new array (none when empty); a bad
// item adds execution error 204 and fails.
bool KXFieldParseTabStops(uint32_t property, const KXStringRef &text, uint16_t **stops, uint16_t *count);

class KXField;
// The window system's selection (an X server's PRIMARY) while a field's
// mouse selection lasts: the field's selected text is published on the
// selection channel, on a display that has such a selection; with nothing
// selected, and when the selection is cleared, the display's selection is
// given up (another program's is left alone).
void KXFieldSelectionPublish(KXField *field);
void KXFieldSelectionRelease();
// The inverse: stops, or the widths between them, joined by commas.
bool KXFieldFormatTabStops(uint32_t property, const uint16_t *stops, uint16_t count, KXWorkValue &value);

// The field's own default margin and scrollbar width.
const int16_t KXfielddefaultmargin = 8;
const uint16_t KXfielddefaultscrollbarwidth = 20;

class KXField : public KXControl {
public:
    KXField();
    // Copies the field's own data deeply (tab stops, content records,
    // label, scrollbars); check IsComplete for memory exhaustion.
    KXField(const KXField &source);
    ~KXField() override;
    bool IsComplete() const { return complete; }

    uint32_t GetType() const override;
    const char *GetTypeName() const override;
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override;
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;
    // Shows the current card's text (the shared text with sharedText),
    // remembering what a nested open replaces (text/txt_fieldcontent.cpp).
    void Open() override;
    void Close() override;
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;

    // ---- per-card content moved with cards (text/txt_fieldcontent.cpp)
    // The record of a card: a copy when asked; else, for a card other than
    // 0, the record itself taken out; a new empty record when there is
    // none (and for card 0 without copy). Null only when memory runs out.
    KXCardContent *TakeCardContent(uint32_t cardId, bool copy) override;
    // Puts the first record of the list (taken from it) in place of the
    // card's record; with sharedText a record of card 0 is dropped and any
    // other becomes the shared text.
    void PutCardContent(KXCardContent **records, uint32_t cardId) override;
    // Deletes the records of cards that no longer show the field (with
    // sharedText all but the shared record).
    void PruneCardContent() override;
    // Keeps only the first record, for the current card (card 0 with
    // sharedText).
    void CollapseCardContent() override;
    // Gives the record of card 0 the card's id (records saved for one
    // card, pasted or loaded into one); nothing with sharedText.
    void BindCardContent(uint32_t cardId);
    // Moves the record of a card to the card's new id.
    void RenameCardContent(uint32_t oldId, uint32_t newId);

    // The record of the card (card 0 with sharedText), made and appended
    // when missing and create is set; else null.
    KXCardContent *GetCardContent(uint32_t cardId, bool create);
    // The paragraphs of that card's record, made with one empty paragraph
    // when missing; null only when memory runs out.
    KXParagraph *GetParagraphsOfCard(uint32_t cardId);
    KXCardContent *GetContentList() const { return contentList; }
    // Replaces the tab stops by a copy of count positions.
    bool SetTabStops(const uint16_t *stops, uint16_t count);
    // Searches the field's text on a card (text/txt_fieldfind.cpp) by the
    // find command's mode (1 normal, 2 whole, 3 words, 4 characters, 5
    // string): from the start, or with setFound after the text this field
    // shows as found, which the hit then replaces. False when the field is
    // not searched (dontSearch, no text on that card) or has no hit.
    bool FindText(const KXWorkValue &context, uint32_t cardId, uint16_t mode, const KXStringRef &text,
                  bool setFound);
    // The same search for hits that start at or after from and before
    // before (offsets in the field's text, paragraphs joined by one byte).
    bool FindTextBetween(const KXWorkValue &context, uint32_t cardId, uint16_t mode, const KXStringRef &text,
                         uint32_t from, uint32_t before, bool setFound);
    // Forgets the found text when this field shows it.
    void ClearFound();
    // Sorts the field's lines (paragraphs, keeping their styles; an empty
    // last one stays last) or items (as plain text) on a card (0: the
    // current one) by the sort statement's kinds, also the text an open
    // field shows; false when memory runs out.
    bool Sort(KXWorkValue &context, uint32_t cardId, int32_t type, int32_t direction, int32_t kind,
              KXExpression *key);
    // ---- the text selection (text/txt_fieldselect.cpp); ranges are text
    // offsets of the displayed paragraphs
    // The text offsets of the displayed text, one per paragraph break too.
    uint32_t CountTextOffsets();
    // Between character numbers (from 0) and text offsets.
    uint32_t OffsetOfChar(uint32_t chars);
    uint32_t CharOfOffset(uint32_t offset);
    // Selects the range and makes the field the active field; nothing for
    // a closed field or one without traversalOn.
    void SelectRange(uint32_t start, uint32_t end, bool takeFocus, bool redraw);
    // Removes the selection; with forget the field stops being active.
    // The paragraphs its hilite lay in are drawn again.
    void ClearSelection(bool forget, bool releasePasteboard);
    // The active field's selection becomes the range, drawing again only
    // the paragraphs where the old and the new hilite differ, on the laid-
    // out lines of its text (a list field, or another, selects the range
    // as SelectRange does).
    void MoveSelection(KXFieldLines &lines, uint32_t start, uint32_t end);
    // Asks for the paragraphs holding the text offsets start to end to be
    // drawn again across the text rectangle (on lines laid out already).
    void RedrawTextBand(uint32_t start, uint32_t end);
    void RedrawTextBand(KXFieldLines &lines, uint32_t start, uint32_t end);
    // The selection's range: in a list field the first run of hilited
    // lines, false when none is; in any other field false when it is not
    // active (unless asked anyway). With wholeParagraphs, whole lines.
    bool GetSelectedRange(bool wholeParagraphs, uint32_t *start, uint32_t *end, bool anyway);
    // The native text of a range of the displayed card.
    void GetRangeText(uint32_t start, uint32_t end, KXWorkValue &value);
    // The selection functions' answers; empty when the field has no
    // selection (a field other than a list field has none unless active).
    void GetSelectedChunk(KXWorkValue &value);
    void GetSelectedLine(KXWorkValue &value);
    void GetSelectedLoc(KXWorkValue &value);
    void GetSelectedText(KXWorkValue &value);
    // The text selection goes before the field is selected as an object.
    void Select() override;

    // ---- text and text properties of a card (text/txt_fieldtext.cpp);
    // part is a card id, 0 the current card. Positions count characters
    // from 0, every paragraph break counting one.
    // The text in native characters, a return between paragraphs.
    bool ExportText(uint32_t part, KXWorkValue &value);
    // Replaces the text by one plain paragraph per line of native text;
    // false (changing nothing) when a line is longer than a paragraph
    // holds or memory runs out.
    bool SetText(uint32_t part, const KXStringRef &text);
    // The paragraphs of a card's text (the field's own ring when it shows
    // that card), without making a record; null when the card has none.
    KXParagraph *PeekCardParagraphs(uint32_t part);
    // Replaces the characters [start, end) by native text, its returns
    // starting paragraphs: the text before and after keeps its runs and
    // the first paragraph's attributes, the new text takes the style of
    // the character before it (without links, images or metadata). False
    // (changing nothing) when a paragraph would grow too long or memory
    // runs out.
    // The undo list is cleared unless keepUndo (a replacement made by the
    // field's own editing). With utf16 the text is UTF-16 units (in host
    // order): each stretch of characters the native set has goes in as
    // native text, the others as UTF-16.
    bool ReplaceText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text, bool keepUndo = false,
                     bool utf16 = false);
    // Replaces the characters [start, end) by the styled paragraphs of a
    // ring (left to the caller): the text before the range joins the first
    // of them, keeping its paragraph's attributes, the text after it the
    // last. False (changing nothing) as ReplaceText.
    bool ReplaceParagraphs(uint32_t part, uint32_t start, uint32_t end, KXParagraph *styled);
    // Replaces the whole text of a card by a ring (taken).
    bool SetParagraphs(uint32_t part, KXParagraph *ring);

    // ---- the text forms of a card (text/txt_fieldformats.cpp)
    // The HTML of the characters [start, end) (0xFFFFFFFF: to the end).
    bool ExportHtmlText(uint32_t part, KXWorkValue &value, uint32_t start, uint32_t end, bool effective);
    // Replaces the whole text, or the characters [start, end) (start
    // 0xFFFFFFFF: the whole text), by the paragraphs HTML text makes.
    bool SetHtmlText(uint32_t part, const KXStringRef &text);
    bool ReplaceHtmlText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text);
    // The RTF of the characters [start, end), and replacing the whole text
    // or a range by the paragraphs RTF text makes (malformed RTF gives
    // what was read before the fault).
    bool ExportRtfText(uint32_t part, KXWorkValue &value, uint32_t start, uint32_t end);
    bool SetRtfText(uint32_t part, const KXStringRef &text);
    bool ReplaceRtfText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text);
    // The styled-text array of the characters [start, end), plain or with
    // each wrapped line ending in a vertical tab; false when memory runs out.
    bool ExportStyledText(uint32_t part, KXWorkValue &value, uint32_t start, uint32_t end, bool formatted,
                          bool effective);
    // Replaces the whole text by the paragraphs a styled-text array makes
    // (by one empty paragraph when the value is no such array), or the
    // characters [start, end) by them (start 0xFFFFFFFF: the whole text).
    bool SetStyledText(uint32_t part, KXWorkValue &value);
    bool ReplaceStyledText(uint32_t part, uint32_t start, uint32_t end, KXWorkValue &value);
    // A text property of the characters [start, end): the run attributes
    // (textFont, textSize, textStyle with or without a style word as key,
    // foreColor, backColor, textShift, linkText, metadata, flagged), and
    // charIndex, lineIndex and encoding. "mixed" where the runs differ;
    // where no run sets it, the field's own value with effective, else
    // empty. Another property: error 200. 1 or 0.
    int GetChunkProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective,
                     uint32_t start, uint32_t end);
    // Sets a run attribute over the characters [start, end); an empty
    // value clears it. 1, or 0 after the value's error.
    int SetChunkProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, uint32_t start,
                     uint32_t end);
    // flaggedRanges of the characters [start, end): the range unflagged,
    // then each pair "first,last" of positions counted from start flagged.
    bool SetFlaggedRanges(uint32_t part, const KXStringRef &text, uint32_t start, uint32_t end);
    // A paragraph attribute (textAlign, listStyle, tabStops, hGrid ...)
    // of the lines the characters [start, end) reach: the first line's
    // value, "mixed" when another differs (ignoring case). 1 or 0.
    int GetParagraphProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective, uint32_t start,
                         uint32_t end);
    // Sets it on the first line of the range and copies it to the others:
    // 1, or 0 after the value's error.
    int SetParagraphProp(uint32_t part, uint32_t property, KXWorkValue &value, uint32_t start, uint32_t end);
    // The chunk that describes characters [start, end) on the current
    // card ("char 3 to 5 of field 2") or their lines ("line 2 of field
    // 2", "line 2 to 3 of field 2"), counted in characters.
    void FormatCharChunk(KXWorkValue &value, uint32_t start, uint32_t end);
    void FormatLineChunk(KXWorkValue &value, uint32_t start, uint32_t end);
    // The found text as a chunk, a line chunk, a location (its first
    // character) or its text; empty when the field shows none.
    void GetFoundChunk(KXWorkValue &value);
    void GetFoundLine(KXWorkValue &value);
    void GetFoundText(KXWorkValue &value);
    // "x,y" on the card of the character at a text offset: the top of its
    // line and its left edge; empty when the field is closed.
    void FormatCharLoc(KXWorkValue &value, uint32_t offset);
    void GetFoundLoc(KXWorkValue &value);
    // The selection as a chunk of characters or lines, or as text.
    enum : uint8_t { KXfieldselectionchars, KXfieldselectionlines, KXfieldselectiontext };
    void DescribeSelection(KXWorkValue &value, uint8_t form);
    KXControl *GetVScrollbar() const { return vScrollbar; }
    KXControl *GetHScrollbar() const { return hScrollbar; }

    // ---- styled ranges (text/txt_fieldtext.cpp); positions as ReplaceText
    // Copies of the characters [start, end) as paragraphs with their runs
    // and attributes (one empty paragraph for an empty range); null when
    // memory runs out.
    KXParagraph *CopyRangeParagraphs(uint32_t part, uint32_t start, uint32_t end);
    // Inserts copies of a ring of paragraphs at a character position: the
    // first joins the paragraph there, the last takes its rest. False
    // (changing nothing) when a paragraph would grow too long or memory
    // runs out.
    bool InsertParagraphs(uint32_t part, uint32_t at, KXParagraph *inserted);

    // ---- editing the displayed text, recorded for undo
    // (text/txt_fieldedit.cpp); positions are text offsets
    // Types text at the cursor, over the selection: native text, or UTF-16
    // units (in host order) with utf16. While an input-method composition
    // is active the typed text replaces the composed text and becomes the
    // composition, without undo record or "textChanged".
    void TypeText(const KXStringRef &text, bool utf16 = false);

    // ---- input-method composition (text/txt_fieldcompose.cpp); the state
    // is KXcomposition, its offsets text offsets
    // Starts composing (with nothing composed yet) unless composing.
    void BeginComposition();
    // The cursor within the composed text.
    void SetCompositionCursor(uint32_t offset);
    // Takes the composed text out of the field; the composition goes on.
    void DeleteComposition();
    // The caret at an offset of the composed text (-1: the composition's
    // cursor), or the field's caret while nothing is composed, in card
    // coordinates; false when not composing or beyond the composed text.
    bool GetCompositionCursorRect(KXRectangle *rect, int32_t offset);
    // Ends composing: with removeText the composed text goes, with
    // tellPlatform the input method is told to drop its composition too.
    void EndComposition(bool removeText, bool tellPlatform);
    // Deletes the selected text, recording it; false when nothing was
    // selected (and always not asked).
    bool DeleteSelection(bool always);
    // Inserts a ring of paragraphs at the cursor, over the selection, as
    // typed text; the ring is deleted afterwards with freeAfter.
    void PasteParagraphs(KXParagraph *ring, bool freeAfter);
    // Inserts dragged paragraphs at a text offset, the selection (the
    // dragged text) leaving its place; the ring is always deleted.
    void DropParagraphs(KXParagraph *ring, uint32_t dropOffset);
    // Takes the keyboard focus as a press on the text does (an autoTab
    // field keeps its selection instead of selecting all of its text).
    void TakeFocusAtPointer();
    // Deletes a range, adding a record of it to the undo list as it
    // stands; false when the range holds nothing.
    bool DeleteRangeWithUndo(uint32_t start, uint32_t end);
    // Reverses (and re-does) the field's text records; others go to the
    // control.
    void Undo(KXUndoRecord *record) override;
    // Flags the text as changed and sends "textChanged", never twice at
    // once.
    void SendTextChanged();

    // ---- keyboard focus and keys (text/txt_fieldkeys.cpp)
    // The field becomes the active field ("openField", or "focusIn" when
    // its text is locked); losing the focus sends "closeField" when the
    // text changed meanwhile, else "exitField" ("focusOut" when locked).
    void KeyFocusIn() override;
    void KeyFocusOut() override;
    // "internal" makes the focused field's text cursor blink: it goes when
    // drawn, comes back when not, and the timer comes again after the
    // blink rate; "internal2" scrolls a mouse selection; other timers are
    // the control's.
    void HandleTimer(KXName *message, KXParameter *parameters) override;
    // Return and keypad Enter send "returnInField" and "enterInField";
    // other keys send the key messages, then edit the text or move the
    // cursor or the focus.
    bool KeyDown(const char *text, uint32_t key) override;

    // ---- list fields: hilited lines (text/txt_fieldlist.cpp)
    uint32_t UnhiliteAllLines();
    // The 1-based numbers of the hilited lines joined by commas; empty
    // unless the field is open and a list.
    void GetHilitedLines(KXWorkValue &value);
    // Hilites exactly the lines numbered in the comma-separated text
    // (error 201 for an item that is no integer); only for an open list.
    int SetHilitedLinesText(const KXStringRef &text);
    // A press on a line (1-based) with the modifier keys held, then
    // "selectionChanged" when notify is set.
    bool ClickListLine(uint32_t line, uint16_t modifiers, bool notify = true);
    // The hilite moves to the line before (after) the cursor line.
    bool MoveListHilite(bool forward);
    // The text offsets of the first hilited line and the run of adjacent
    // hilited lines it begins; false when none is hilited.
    bool GetHilitedRange(bool wholeParagraphs, uint32_t *start, uint32_t *end);
    // The hilited lines' text joined by line ends, or copies of them.
    void GetHilitedText(KXWorkValue &value);
    KXParagraph *CopyHilitedParagraphs();

    // ---- inline images (text/txt_fieldimages.cpp)
    // The image an image run of the open field shows, found from its
    // source and opened on first use; null when the run has no source or
    // it names no image.
    KXObject *ResolveRunImage(KXTextRun *run);
    // Every run closes the image it shows.
    void ReleaseRunImages();
    // An image that runs show changed (they are laid out again) or goes
    // away (they forget it); false when none shows it.
    bool ImageChanged(KXObject *image, bool beingDeleted) override;

    // ---- the entry of a combo box (text/txt_fieldentry.cpp)
    // Makes the field the editable entry of a combo box button: owned by
    // it, with its id and name, no border width, the entry's margins and
    // flags, showing the text (UTF-16 units with utf16, else native).
    void SetupAsComboEntry(KXControl *button, const char *text, uint32_t length, bool utf16);
    // Replaces the whole text by one line of text; false when it does not
    // fit or memory runs out.
    bool SetEntryText(const char *text, uint32_t length, bool utf16);
    // The whole text without styles, as UTF-16 units or native bytes.
    bool ExportEntryText(bool utf16, std::string &out);

    // ---- the list of a list menu (text/txt_fieldmenulist.cpp)
    // Makes a fresh field the list of a combo box's menu: locked lines of
    // a fixed height armed under the pointer, margins of 6, no border
    // width, the menu's lines as text (UTF-16 units with utf16) and with
    // withScrollbar a vertical scrollbar; false when that fails.
    bool SetupAsMenuList(const char *text, uint32_t length, uint16_t lineHeight, bool withScrollbar, bool utf16);
    // The number of the first hilited line, 0 when none is.
    uint32_t GetFirstHilitedLine();
    // Exactly the line (1-based) hilited, without messages; with intoView
    // the open field scrolls just enough to show it.
    void SetHilitedLines(uint32_t line, bool intoView);
    // The open field scrolls just enough to show the line.
    void ScrollLineIntoView(uint32_t line);

    // ---- dragging the field's text (text/txt_fielddrag.cpp)
    // A locked field, or a press on selected text, sends "dragStart"; the
    // selected text is offered as styles when nothing handled it.
    void StartDrag() override;

    // ---- the plain-text forms (text/txt_fieldplaintext.cpp)
    // The characters [start, end) of the card's text (end UINT32_MAX: to
    // the end) in one of the forms text, unicodeText, plainText,
    // unicodePlainText, formattedText and unicodeFormattedText.
    bool ExportPlainForm(uint32_t part, uint32_t property, KXWorkValue &value, uint32_t start, uint32_t end);
    // The card's text from formatted text: only an empty line ends a
    // paragraph, and other line ends become blanks.
    bool SetFormattedText(uint32_t part, const KXStringRef &text);
    // The card's text (start UINT32_MAX), or the characters [start, end)
    // of it, replaced by UTF-16 text, one paragraph for each line.
    bool ReplaceUnicodeText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text);

    // ---- the laid-out text (text/txt_fieldlayout.cpp)
    // formattedWidth and formattedHeight of the whole text.
    int GetFormattedProp(uint32_t part, uint32_t property, KXWorkValue &value);
    // pageHeights and pageRanges: the shown text cut at line ends into
    // pages no taller than the field's content; empty while it is closed.
    int GetPagesProp(uint32_t part, uint32_t property, KXWorkValue &value);
    // formattedLeft, Top, Width, Height and Rect of characters [start, end).
    int GetFormattedChunkProp(uint32_t property, KXWorkValue &value, uint32_t start, uint32_t end);
    // What lies at a card point: its character, its character chunk, its
    // word's chunk, its line's chunk or its word; empty on no character.
    enum : uint8_t { KXfieldatchar, KXfieldatcharchunk, KXfieldatchunk, KXfieldatline, KXfieldattext };
    void DescribeTextAt(int32_t x, int32_t y, uint8_t form, KXWorkValue &value);
    // The text offsets of what the form names at the point (a character,
    // a word, a line); false when the point is over no text.
    bool LocateTextAt(int32_t x, int32_t y, uint8_t form, uint32_t *start, uint32_t *end);

    // ---- the field under the pointer (text/txt_fieldmouse.cpp)
    // In the browse tool a press selects text (a word after a double
    // click, a line after a triple one; shift extends the selection),
    // hilites list lines, holds a link of a locked field, or goes to the
    // field's scrollbar; locked fields send "mouseDown", "mouseUp",
    // "mouseRelease" and "linkClicked" themselves. Other tools take the
    // field as an object.
    bool MouseDown(uint16_t button) override;
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseUp(uint16_t button) override;
    void MouseLeave() override;
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    // A press at a card point starts a mouse selection: by words when
    // asked, by lines after a triple click, from the far end of the
    // selection with shift; a press on the active field's selected text
    // waits for the release (or a drag) instead.
    void StartSelection(int32_t x, int32_t y, bool words);
    // The selection runs from the press's range to the range at the point.
    void SelectToPoint(int32_t x, int32_t y);
    // The pointer moved while the button is held: the selection (or the
    // hilited lines of a list field) follows it.
    void DragSelectTo(int32_t x, int32_t y);
    void EndMouseSelection();
    // The auto-scroll timer: while a selection is being extended, or a drag
    // hovers over the field, and the pointer is outside the text rectangle,
    // the selection or the drop caret follows the pointer (scrolling the
    // field), and the timer comes again after the sync rate.
    void AutoScrollSelection();
    // A drag with text entered the field: it shows a drop caret and
    // follows the pointer on the auto-scroll timer.
    void ShowDropCaret();
    // The drag hovering over the field: the caret goes to the text offset
    // dropped text would take at the pointer, scrolling it into view, so
    // that the field scrolls near its edges.
    void TrackDropCaret();
    // The drag left or dropped: the drop caret goes, a focused field shows
    // its own cursor again, and the stack's pointer shows its tool's cursor.
    void HideDropCaret();
    // The text offset dropped text takes at a card point: before the
    // character under it, or where a caret at the point goes beside or
    // below the text.
    uint32_t DropOffsetAt(int32_t x, int32_t y);
    // The offset the drop caret stands at, within the text as it is now.
    uint32_t GetDropCaretOffset();
    // autoArm: exactly the line under the point stays hilited; false when
    // the point is outside the text.
    bool HiliteLineAtPoint(int32_t x, int32_t y);
    // The link under a card point becomes the held link of the click
    // record (its runs and text offsets); false when there is none.
    bool FindLinkAt(int32_t x, int32_t y);
    // The middle button's paste: the text of the window system's selection
    // goes in at the card point as typed text; false when the selection
    // holds no text.
    bool PasteSelectionAt(int32_t x, int32_t y);
    // Inserts text at the cursor as if typed; a short text is first sent
    // character by character as "keyDown" and "keyUp", and a character a
    // handler took is left out.
    void InsertTypedText(const std::string &text);
    // Whether the line (1-based) is hilited.
    bool IsLineHilited(uint32_t line);
    // A press over one of the field's scrollbars goes to it; false when
    // the point is over neither.
    bool PressScrollbar(uint16_t button, bool twice);

    // ---- the pointer's shape over the field (text/txt_fieldpointer.cpp)
    // In the browse tool the pointer over the text rectangle of an
    // unlocked field holds the stack's browse cursor on the text cursor
    // (state bit KXfieldstatecursorshown), the arrow over selected text;
    // elsewhere the stack's own cursor comes back. Taken: the field took
    // the move at the card point.
    void TrackPointerShape(int32_t x, int32_t y, bool taken);
    // The arrow over the selected text under the pointer, the text cursor
    // elsewhere; the stack remembers which.
    void UpdateMouseCursor();
    // Whether the card point lies on a character of the active field's
    // selected text, inside the text rectangle.
    bool IsOverSelection(int32_t x, int32_t y);
    // The field gives up the text cursor shape it holds, if any.
    void ReleaseTextCursor();

    // ---- scrolling (text/txt_fieldscroll.cpp)
    // The text rectangle as the scroll limits measure it.
    KXRectangle GetScrollArea();
    // The largest hScroll and vScroll the laid-out text allows (0 when it
    // fits, and for a closed field). Without hLimit only the vertical one
    // is found, sparing the widths of the lines out of view.
    void GetScrollLimits(int32_t *hLimit, int32_t *vLimit);
    // Moves hScroll or vScroll by delta, held between 0 and its limit;
    // when it changed the text and the thumbs are redrawn where they show
    // and "scrollbarDrag" tells the new value. False when nothing moved.
    bool ScrollBy(bool vertical, int32_t delta);
    // Marks the scroll area and the scrollbars for update after a scroll.
    void RedrawScrolled();
    // A field showing found text out of sight scrolls it to the middle of
    // the text rectangle.
    void ScrollToFound();
    // Scrolls just enough for a caret at the text offset to lie inside the
    // text rectangle: vertically, and sideways too when asked.
    void ScrollOffsetIntoView(uint32_t offset, bool sideways);
    // The field scrolls to its scrollbars' thumbs.
    void ScrollFromScrollbars() override;
    // A wheel key action (44 up, 45 down, 46 right, 47 left; shift turns
    // it the other way) scrolls by 15 % of the content; false without the
    // scrollbar of the wheel's direction.
    bool WheelScroll(uint8_t action);

    // ---- drawing (text/txt_fielddraw.cpp)
    // The frame, the text through the field's own layout, the shadow, the
    // focus border and the embedded scrollbars over the dirty area (card
    // coordinates). Isolated: no layer, ink or opacity of the field's own;
    // sprite: the caller has set the ink and opacity.
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // The focus border's width when it is drawn outside the rectangle.
    uint16_t GetOutset() override;
    // Places the own scrollbars along the field's edges and feeds them the
    // text's extent and the scroll (borrowed ones stay where they are).
    void LayoutScrollbars() override;
    void UpdateScrollbars(bool thumbOnly) override;
    // The rectangle the text shows in: inside the border, the shadow and
    // the scrollbars.
    KXRectangle GetTextRect();
    // Where the text shows: the text rectangle, grown by 2 on every side
    // when the border is not shown.
    KXRectangle GetShownTextRect();
    // The text area over the dirty rectangle, then the scrollbars.
    void DrawText(KXDrawContext *context, const KXRectangle &dirty);
    // The text cursor at the stored cursor rectangle.
    void DrawCursor(KXDrawContext *context);
    // A tiled fill pattern of the context follows the text's scroll.
    void SetBackPatternOrigin(KXDrawContext *context);
    // The 3-D frame of a hilited line of a list field with threeDHilite.
    void DrawHiliteFrame(KXDrawContext *context, const KXRectangle &rect);
    // A focused field shows the text cursor where its selection ends (the
    // whole cursor line in a list field), clipped to its text rectangle;
    // HideCursor takes it away.
    void PlaceCursor();
    void HideCursor();
    // The caret at a text offset of the displayed text, in card
    // coordinates, wherever it lies (in view or scrolled out): one pixel
    // wide at the character's left edge, over the height of its line.
    // False for a closed field or one without text.
    bool GetCaretRect(uint32_t offset, KXRectangle *rect);
    // ---- fields, in their fixed order
    KXCardContent *contentList;
    KXCardContent *previousContent;
    KXParagraph *previousParagraphs;
    KXCardContent *scrollList;
    KXParagraph *paragraphs;
    int32_t hScroll;
    int32_t vScroll;
    int32_t textHeightTotal;
    uint16_t textWidth;
    int16_t firstIndent;
    uint16_t fixedAscent;
    uint16_t fixedDescent;
    uint16_t fixedLineHeight;
    uint16_t foundLength;
    uint16_t scrollbarWidth;
    uint16_t tabCount;
    uint16_t *tabs;
    KXParagraph *topParagraph;
    int32_t topY;
    KXParagraph *cursorParagraph;
    int32_t cursorY;
    KXParagraph *selectionStartParagraph;
    int32_t selectionStartY;
    KXParagraph *selectionEndParagraph;
    int32_t foundStart;
    KXControl *vScrollbar;
    KXControl *hScrollbar;
    char *label;
    uint8_t layoutBits;
    // The lines its paragraphs were last flowed into (none until the first
    // layout; a copy of the field starts without).
    KXFlowCache *flowCache = nullptr;
    // The lines its text was last drawn from (none until the first draw;
    // a copy of the field starts without).
    KXKeptFieldLines *keptLines = nullptr;

private:
    friend class KXFieldClosedLines;
    // The paragraphs' selection marks set for the range (a list field's
    // hilited lines), and the field made the active field; nothing drawn.
    void MarkSelection(uint32_t start, uint32_t end);
    // Every paragraph's selection mark cleared; nothing drawn.
    void ForgetSelectionMarks();
    int LoadContent(KXStream *stream, const char *version);
    // The id of the card the field shows: 0 with sharedText, else the
    // stack's current card.
    uint32_t GetShownCardId();
    // Stores the displayed paragraphs into the first record and forgets
    // them.
    void StoreDisplayed();
    // The scroll ring's position for a card (0 when none) and its update.
    int32_t GetCardScroll(uint32_t cardId);
    bool PutCardScroll(uint32_t cardId, int32_t scroll);
    bool SetSharedText(bool on);
    void SyncScrollbarFlags();
    void DropScrollbar(bool vertical);
    bool MakeScrollbar(bool vertical);
    bool BorrowScrollbar(uint32_t part, bool vertical, const KXStringRef &text);
    int SetScrollProp(uint32_t property, const KXStringRef &text);
    int SetStyle(const KXStringRef &text);
    // Makes a scrollbar read from the record the field's own.
    void AdoptScrollbar(KXControl *bar);
    // Puts the paragraphs made for a range of the ring in place of first
    // to last in the card's record; the last made paragraph ends with the
    // keptAfter bytes that followed the range. In the displayed text of
    // the active field the insertion point goes after the new text.
    void SpliceParagraphs(KXCardContent *record, KXParagraph *ring, KXParagraph *first, KXParagraph *last,
                          KXParagraph *made, uint32_t keptAfter);
    // The visible paragraphs of the laid-out text, the ruled lines and the
    // grid rules over the visible area.
    void DrawLaidOutText(KXDrawContext *context, const KXRectangle &visible, const KXRectangle &text,
                         KXFieldLines &lines);
    // The own scrollbars' places along the edges, and their values from
    // the text's width and height.
    void PlaceScrollbars();
    void FeedScrollbars(int32_t textWide, int32_t textHigh, bool thumbOnly);
    bool complete;
};

// The engine-wide field state: the field with the keyboard focus and the
// text selection, the field drawing the text cursor (whether it is drawn
// now and where), the field showing found text.
extern KXField *KXactivefield;
extern KXField *KXcursorfield;
extern bool KXcursorshown;
extern KXRectangle KXcursorrect;
// The text offset of the drop caret of the field a drag hovers over.
extern uint32_t KXdropcaretoffset;
extern KXField *KXfoundfield;
// The field the last press went to, whose text the click functions read.
extern KXField *KXclickfield;

// The paragraph's text in native characters, one byte per character
// ("?" for a UTF-16 character the native set lacks).
bool KXParagraphNativeText(KXParagraph *paragraph, std::string &out);
// The byte offset in the paragraph of its character number chars (past
// its end: its length).
uint16_t KXParagraphCharToByte(KXParagraph *paragraph, uint32_t chars);
// The characters of a paragraph's first bytes (a UTF-16 unit is one).
uint32_t KXParagraphCharsBefore(KXParagraph *paragraph, uint32_t bytes);

// Bytes of one style for a paragraph being built: the run whose
// attributes and encoding they take, and the bytes in that encoding.
struct KXStyledPiece {
    const KXTextRun *style;
    std::string bytes;
};
typedef std::vector<KXStyledPiece> KXStyledLine;
// A paragraph made of the pieces, its runs copies of their styles (an
// empty paragraph keeps one empty run of the given style, or a plain one)
// and its attributes a copy of the given paragraph's (none without one);
// null when memory runs out or the text is longer than a paragraph holds.
KXParagraph *KXStyledLineBuild(const KXStyledLine &line, const KXTextRun *empty, KXParagraph *attributes,
                               KXObject *parent);
// A paragraph an importer reads: its attributes on a holder paragraph,
// its pieces and their bytes.
struct KXStyledParagraph {
    std::unique_ptr<KXParagraph> holder;
    KXStyledLine line;
    uint32_t bytes = 0;

    // How many of length bytes still fit in the paragraph (whole units of
    // UTF-16 text).
    uint32_t Room(size_t length, bool utf16) const;
    // Appends the first n of the bytes in the run's style.
    void Append(const KXTextRun *style, const char *data, uint32_t n);
};
// The ring of the paragraphs read, each parented to parent; null when one
// cannot be made.
KXParagraph *KXStyledParagraphsBuild(std::vector<KXStyledParagraph> &read, KXObject *parent);

// The lines of a closed list field are those of the card it shows: while
// the scope lasts they stand as its displayed lines, so that its hilited
// lines and its selection read and set as on an open field. An open field,
// and a field that is no list, are left as they are.
class KXFieldClosedLines {
public:
    explicit KXFieldClosedLines(KXField *field);
    ~KXFieldClosedLines();
    KXFieldClosedLines(const KXFieldClosedLines &) = delete;
    KXFieldClosedLines &operator=(const KXFieldClosedLines &) = delete;

private:
    KXField *lent;
};

// Execution errors of a field's text properties.
enum : uint16_t {
    KXerrorfieldchunkproperty = 200,
    KXerrorfieldtextshift = 203,
};

// The input-method composition: start is a text offset, the cursor an
// offset within the composed text.
struct KXFieldComposition {
    bool active;
    int32_t start;
    uint32_t length;
    uint32_t cursor;
};
extern KXFieldComposition KXcomposition;

// The last press in a field and, while a link is held down, its runs and
// character range.
struct KXFieldClick {
    KXField *field;
    int16_t x, y;
    KXTextRun *linkFirst;
    KXTextRun *linkLast;
    int32_t linkStart, linkEnd;
};
extern KXFieldClick KXfieldclick;

// How the current mouse selection extends: with shift, by words, by a
// double click, and whether the next press starts a new selection.
struct KXFieldSelectionModes {
    bool extend;
    bool words;
    bool doubleClick;
    bool startNew;
};
extern KXFieldSelectionModes KXfieldselectionmodes;

#endif
