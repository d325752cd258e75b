<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>smx::app::AboutDialog</name>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>smx::app::DstPathSelectDialog</name>
    <message>
        <source>選択(&amp;S)</source>
        <translation>&amp;Select</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>ﾊﾟｽ名:</source>
        <translation>Path:</translation>
    </message>
    <message>
        <source>ﾄﾞﾗｲﾌﾞ(&amp;D):</source>
        <translation>&amp;Drives:</translation>
    </message>
    <message>
        <source>ﾌｫﾙﾀﾞ(&amp;P):</source>
        <translation>&amp;Folders:</translation>
    </message>
</context>
<context>
    <name>smx::app::MyDialog</name>
    <message>
        <source>《入力元ﾌｫﾙﾀﾞ》…JPEG/BMP画像（昇順にｿｰﾄされます）</source>
        <translation>Input folder: JPEG/BMP pictures (taken in name order)</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>《BGM》…音楽ﾌｧｲﾙ/ﾌｫﾙﾀﾞ（省略可）</source>
        <translation>Music: a file or folder (optional)</translation>
    </message>
    <message>
        <source>音楽ファイル選択</source>
        <translation>Choose a music file</translation>
    </message>
    <message>
        <source>音楽ﾌｧｲﾙ</source>
        <translation>Music files</translation>
    </message>
    <message>
        <source>すべてのﾌｧｲﾙ</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>ｻﾌﾞﾌｫﾙﾀﾞ有効（１階層のみ）</source>
        <translation>Sub-folders (one level)</translation>
    </message>
    <message>
        <source>ｻﾌﾞﾌｫﾙﾀﾞ毎にﾀｲﾄﾙ分割</source>
        <translation>A title per sub-folder</translation>
    </message>
    <message>
        <source>《出力先ﾌｫﾙﾀﾞ》…DVDｲﾒｰｼﾞ出力先</source>
        <translation>Output folder: for the DVD image</translation>
    </message>
    <message>
        <source>《基本設定》</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>画像品質 ：</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>高画質（通常）</source>
        <translation>High</translation>
    </message>
    <message>
        <source>中画質</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>低画質</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>画質傾向 ：</source>
        <translation>Tendency:</translation>
    </message>
    <message>
        <source>ｼｬｰﾌﾟ（通常）</source>
        <translation>Sharp</translation>
    </message>
    <message>
        <source>ﾐﾄﾞﾙ</source>
        <translation>Middle</translation>
    </message>
    <message>
        <source>ｿﾌﾄ</source>
        <translation>Soft</translation>
    </message>
    <message>
        <source>ｱｽﾍﾟｸﾄ比 ：</source>
        <translation>Aspect ratio:</translation>
    </message>
    <message>
        <source>4:3</source>
        <translation>4:3</translation>
    </message>
    <message>
        <source>16:9</source>
        <translation>16:9</translation>
    </message>
    <message>
        <source>画像切り替え時間：</source>
        <translation>Time per picture:</translation>
    </message>
    <message>
        <source>秒  （推奨値=1.5～3.0）</source>
        <translation>s  (advised: 1.5 to 3.0)</translation>
    </message>
    <message>
        <source>TVの不可視領域  ：</source>
        <translation>TV overscan:</translation>
    </message>
    <message>
        <source>ﾄﾞｯﾄ（推奨値=20～30）</source>
        <translation>dots (advised: 20 to 30)</translation>
    </message>
    <message>
        <source>微少領域の符号量超過を許す（規格外）</source>
        <translation>Allow bit overruns in small areas (non-standard)</translation>
    </message>
    <message>
        <source>ｴﾝﾄﾞﾚｽ再生</source>
        <translation>Endless play</translation>
    </message>
    <message>
        <source>《画像補正》</source>
        <translation>Corrections</translation>
    </message>
    <message>
        <source>明るさ：</source>
        <translation>Brightness:</translation>
    </message>
    <message>
        <source>ｺﾝﾄﾗｽﾄ：</source>
        <translation>Contrast:</translation>
    </message>
    <message>
        <source>色の濃さ：</source>
        <translation>Saturation:</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄ設定(&amp;D)</source>
        <translation>&amp;Defaults</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>DVDｲﾒｰｼﾞ作成(&amp;G)</source>
        <translation>&amp;Generate DVD</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>入力元フォルダ選択</source>
        <translation>Select the Input Folder</translation>
    </message>
    <message>
        <source>出力先フォルダ選択</source>
        <translation>Select the Output Folder</translation>
    </message>
    <message>
        <source>ISOｲﾒｰｼﾞも作成する</source>
        <translation>Also an ISO image</translation>
    </message>
    <message>
        <source>動画ﾌｧｲﾙ(MP4)も作成する</source>
        <translation>Also a video file (MP4)</translation>
    </message>
    <message>
        <source>ﾌﾟﾚｰﾔｰ互換ﾓｰﾄﾞ（全ﾘｰｼﾞｮﾝ・TV階調）</source>
        <translation>Player-safe (all regions, TV levels)</translation>
    </message>
    <message>
        <source>NTSC</source>
        <translation>NTSC</translation>
    </message>
    <message>
        <source>PAL</source>
        <translation>PAL</translation>
    </message>
    <message>
        <source>ﾒﾆｭｰを作成する</source>
        <translation>Make menus</translation>
    </message>
    <message>
        <source>ﾒﾆｭｰ見出し：</source>
        <translation>Menu heading:</translation>
    </message>
    <message>
        <source>写真の背景</source>
        <translation>Blurred photo</translation>
    </message>
    <message>
        <source>ﾒﾆｭｰ背景画像：</source>
        <translation>Menu picture:</translation>
    </message>
    <message>
        <source>背景画像選択</source>
        <translation>Choose the background picture</translation>
    </message>
    <message>
        <source>画像ﾌｧｲﾙ</source>
        <translation>Picture files</translation>
    </message>
    <message>
        <source>ﾄﾗﾝｼﾞｼｮﾝ</source>
        <translation>Transition</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>ｸﾛｽﾌｪｰﾄﾞ</source>
        <translation>Crossfade</translation>
    </message>
    <message>
        <source>黒</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>ﾜｲﾌﾟ</source>
        <translation>Wipe</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>ｽﾞｰﾑ・ﾊﾟﾝ</source>
        <translation>Pan and zoom</translation>
    </message>
    <message>
        <source>全ての画像形式（PNG/HEIC/WebP…）</source>
        <translation>All formats (PNG/HEIC/WebP...)</translation>
    </message>
    <message>
        <source>読めない画像は飛ばす</source>
        <translation>Skip bad pictures</translation>
    </message>
    <message>
        <source>DVDに書き込む</source>
        <translation>Burn a DVD</translation>
    </message>
    <message>
        <source>(ﾄﾞﾗｲﾌﾞなし)</source>
        <translation>(no drive)</translation>
    </message>
    <message>
        <source>TV方式：</source>
        <translation>TV system:</translation>
    </message>
    <message>
        <source>画像一覧(&amp;L)...</source>
        <translation>Pictures...</translation>
    </message>
    <message>
        <source>名前順</source>
        <translation>By name</translation>
    </message>
    <message>
        <source>撮影日順</source>
        <translation>By date taken</translation>
    </message>
    <message>
        <source>焼き込み</source>
        <translation>Burnt in</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>撮影日</source>
        <translation>Date taken</translation>
    </message>
    <message>
        <source>説明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>音楽フォルダ選択</source>
        <translation>Choose a music folder</translation>
    </message>
    <message>
        <source>スライドリスト選択</source>
        <translation>Choose a slide list</translation>
    </message>
    <message>
        <source>ｽﾗｲﾄﾞﾘｽﾄ</source>
        <translation>Slide lists</translation>
    </message>
    <message>
        <source>動画ファイルの保存先</source>
        <translation>Save the video file as</translation>
    </message>
    <message>
        <source>MP4動画</source>
        <translation>MP4 video</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ(&amp;F)...</source>
        <translation>&amp;File...</translation>
    </message>
    <message>
        <source>ﾌｫﾙﾀﾞ(&amp;O)...</source>
        <translation>F&amp;older...</translation>
    </message>
    <message>
        <source>ﾙｰﾌﾟ</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>音楽に合わせる</source>
        <translation>Fit to the music</translation>
    </message>
    <message>
        <source>《ｽﾗｲﾄﾞ・動画》</source>
        <translation>Slides and video</translation>
    </message>
    <message>
        <source>ｽﾗｲﾄﾞﾘｽﾄ：</source>
        <translation>Slide list:</translation>
    </message>
    <message>
        <source>並び順：</source>
        <translation>Order:</translation>
    </message>
    <message>
        <source>撮影日毎にﾀｲﾄﾙ分割</source>
        <translation>A title per day taken</translation>
    </message>
    <message>
        <source>ﾀｲﾄﾙｶｰﾄﾞ</source>
        <translation>Title cards</translation>
    </message>
    <message>
        <source>ｷｬﾌﾟｼｮﾝ：</source>
        <translation>Captions:</translation>
    </message>
    <message>
        <source>文字：</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>字幕を表示</source>
        <translation>Subtitles on</translation>
    </message>
    <message>
        <source>動画ｻｲｽﾞ：</source>
        <translation>Video size:</translation>
    </message>
    <message>
        <source>行</source>
        <translation>lines</translation>
    </message>
    <message>
        <source>動画のみ（DVDは作らない）</source>
        <translation>Video only (no DVD)</translation>
    </message>
    <message>
        <source>読めません</source>
        <translation>unreadable</translation>
    </message>
    <message>
        <source>音楽 %1 / ｽﾗｲﾄﾞ %2</source>
        <translation>Music %1 / slides %2</translation>
    </message>
    <message>
        <source>ﾒﾆｭｰ音楽</source>
        <translation>Menu music</translation>
    </message>
    <message>
        <source>（ｽﾗｲﾄﾞｼｮｰの音楽）</source>
        <translation>(the show&apos;s music)</translation>
    </message>
</context>
<context>
    <name>smx::app::MyFrameWindow</name>
    <message>
        <source>ﾌｧｲﾙ(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>書き込みが許可されていません（読み取り専用のファイルかフォルダ）</source>
        <translation>writing is not permitted (a read-only file or folder)</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>ディスクに空きがありません</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>フォルダかリンク先がありません</source>
        <translation>its folder, or the file a link names, is missing</translation>
    </message>
    <message>
        <source>同じ名前のフォルダか特殊ファイルがあります</source>
        <translation>a folder or special file of that name is in the way</translation>
    </message>
    <message>
        <source>設定を保存できませんでした.
ファイル名：%1
理由：%2</source>
        <translation>The settings could not be saved.
File: %1
Reason: %2</translation>
    </message>
</context>
<context>
    <name>smx::app::PictureListWindow</name>
    <message>
        <source>画像一覧</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>画像 %1 枚・タイトル %2 個・再生時間 %3</source>
        <translation>Pictures: %1, titles: %2, length: %3</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>保存した一覧が読めません（直すか削除してください）：%1</source>
        <translation>The kept list cannot be read (mend it or delete it): %1</translation>
    </message>
    <message>
        <source>既定（%1 秒）</source>
        <translation>Default (%1 s)</translation>
    </message>
    <message>
        <source>表示時間(&amp;T)：</source>
        <translation>Display &amp;time:</translation>
    </message>
    <message>
        <source>字幕(&amp;C)：</source>
        <translation>&amp;Caption:</translation>
    </message>
    <message>
        <source>ディスクの画面（赤い枠の外はテレビで切れることがあります）</source>
        <translation>The picture as the disc shows it (a TV may cut off what lies outside the red frame)</translation>
    </message>
    <message>
        <source>再生(&amp;P)</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>元に戻す</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>やり直し</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>一覧から外す</source>
        <translation>Remove from the show</translation>
    </message>
    <message>
        <source>入力元フォルダが無いので一覧は保存しません.</source>
        <translation>No input folder: the list is not kept.</translation>
    </message>
    <message>
        <source>並びと字幕の保存先：%1</source>
        <translation>Order and captions kept in: %1</translation>
    </message>
    <message>
        <source>画像を選ぶと表示時間と字幕を変えられます.</source>
        <translation>Select pictures to change their display time and caption.</translation>
    </message>
    <message>
        <source>選んだ画像：%1 枚（変更は全部に効きます）</source>
        <translation>Pictures selected: %1 (changes apply to all of them)</translation>
    </message>
    <message>
        <source>（画像毎に違う字幕）</source>
        <translation>(different captions)</translation>
    </message>
    <message>
        <source>一覧を保存できません：%1</source>
        <translation>The list cannot be saved: %1</translation>
    </message>
    <message>
        <source>並べ替え</source>
        <translation>Reorder</translation>
    </message>
    <message>
        <source>画像の追加</source>
        <translation>Add pictures</translation>
    </message>
    <message>
        <source>1つのタイトルには画像を %1 枚までしか入れられません.</source>
        <translation>A title holds at most %1 pictures.</translation>
    </message>
    <message>
        <source>表示時間</source>
        <translation>Display time</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Caption</translation>
    </message>
    <message>
        <source>この画像は読めません.</source>
        <translation>This picture cannot be read.</translation>
    </message>
    <message>
        <source>ディスクの推定サイズ：計算中…</source>
        <translation>Estimated disc size: working it out…</translation>
    </message>
    <message>
        <source>片面1層の DVD（4.7 GB）に入ります</source>
        <translation>fits a single-layer DVD, 4.7 GB</translation>
    </message>
    <message>
        <source>4.7 GB を超えます（2層の DVD が要ります）</source>
        <translation>more than 4.7 GB: needs a dual-layer DVD</translation>
    </message>
    <message>
        <source>2層の DVD にも入りません</source>
        <translation>too large even for a dual-layer DVD</translation>
    </message>
    <message>
        <source>ディスクの推定サイズ：%1 GB（%2）</source>
        <translation>Estimated disc size: %1 GB (%2)</translation>
    </message>
    <message>
        <source>停止(&amp;P)</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>「%1」</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>クロスフェード</source>
        <translation>Crossfade</translation>
    </message>
    <message>
        <source>黒を挟む</source>
        <translation>Through black</translation>
    </message>
    <message>
        <source>ワイプ</source>
        <translation>Wipe</translation>
    </message>
    <message>
        <source>既定（%1）</source>
        <translation>Default (%1)</translation>
    </message>
    <message>
        <source>この画像からタイトルの次の画像へ（長さは全体の設定）</source>
        <translation>From this picture to the next of its title (its length is the job&apos;s setting)</translation>
    </message>
    <message>
        <source>トランジション(&amp;R)：</source>
        <translation>T&amp;ransition:</translation>
    </message>
    <message>
        <source>トランジション</source>
        <translation>Transition</translation>
    </message>
    <message>
        <source>画像を読み込んでいます…</source>
        <translation>Reading the pictures…</translation>
    </message>
</context>
<context>
    <name>smx::app::ProgressDialog</name>
    <message>
        <source>進度表示</source>
        <translation>Progress</translation>
    </message>
</context>
</TS>
