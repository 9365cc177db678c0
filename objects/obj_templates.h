// The template objects: one object of each type that holds the properties
// new objects of that type start from. Scripts reach them as
// "templateButton", "templateCard" and the rest; start-up makes them and
// shutdown frees them.
#ifndef KX_OBJECTS_TEMPLATES_H
#define KX_OBJECTS_TEMPLATES_H

#include <cstdint>

class KXObject;
class KXStack;
class KXCard;
class KXGroup;
class KXButton;
class KXField;
class KXImage;
class KXGraphic;
class KXEPS;
class KXScrollbar;
class KXAudioClip;
class KXVideoClip;
class KXPlayer;

extern KXStack *KXtemplatestack;
extern KXAudioClip *KXtemplateaudioclip;
extern KXVideoClip *KXtemplatevideoclip;
extern KXGroup *KXtemplategroup;
extern KXCard *KXtemplatecard;
extern KXButton *KXtemplatebutton;
extern KXGraphic *KXtemplategraphic;
extern KXScrollbar *KXtemplatescrollbar;
extern KXPlayer *KXtemplateplayer;
extern KXImage *KXtemplateimage;
extern KXField *KXtemplatefield;
extern KXEPS *KXtemplateeps;

// Makes every template (the stack through the running mode); false when
// one cannot be made, with those made so far freed again.
bool KXTemplatesCreate();
void KXTemplatesDestroy();

// The template that the special object words 7 to 18 of a reference name
// (button, card, field, group, image, graphic, EPS, scrollbar, audio clip,
// video clip, player, stack); null for other kinds or before start-up.
KXObject *KXTemplateForKind(uint32_t kind);

// Replaces one template by a new object of its type with every default
// (4 audio clip, 5 button, 6 card, 7 EPS, 8 field, 9 graphic, 10 group,
// 11 image, 12 player, 13 scrollbar, 14 stack, 15 video clip); false when
// none can be made, the old one staying.
bool KXTemplateReset(uint32_t which);

#endif
