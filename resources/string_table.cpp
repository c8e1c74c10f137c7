/*
 * Maps numeric string ids to UTF-8 message texts, held as a constant array of id and text pairs
 * that one lookup function searches from front to back.
 */
#include "resources/string_table.h"

#include "resources/resource.h"

namespace {

struct Entry {
    unsigned id;
    const char* text;
};

// The texts are string literals, so a pointer handed out stays valid for the whole run and must
// not be freed.
const Entry kStrings[] = {
    {IDS_ABOUTBOX, "Tarnwick のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {IDS_RS_NO_ENGINE,
     "データベース・エンジンが取得できませんでした。 "
     "ＤＡＯが正しくセットアップされていないか、セットアップされているものとは異なるバージョンのＤＡＯを"
     "選択している可能性があります。"},
    {IDS_RS_NOT_OPEN,
     "無効なパラメータが指定されました。\n"
     "ファイル名、データベース名やレコードセット名が正しく指定されているか確認してください。"},
    {IDS_RS_BAD_PARAMETER,
     "無効なパラメータが指定されました。\n"
     "ファイル名、データベース名やレコードセット名が正しく指定されているか確認してください。"},
    {IDS_RS_CONVERSION, "レコードセット操作で、データ型の変換に失敗しました。"},
    {IDS_RS_BAD_FIELD_NAME, "レコードセット操作で、無効なフィールド名が指定されました。"},
    {IDS_RS_NO_ADO_CONNECTION,
     "ＡＤＯコネクション・オブジェクトが取得できませんでした。\n"
     "ＡＤＯが正しくセットアップされていない可能性があります。"},
    {IDS_RS_NO_SCHEMA,
     "このＡＤＯプロバイダは、スキーマの取得をサポートしていません。 \n"
     "そのため、テーブル名一覧および、フィールド一覧を表示することができません。"},
    {IDS_RS_UNEXPECTED, "レコードセット操作で、予期せぬエラーが発生しました。"},
};

}  // namespace

const char* FindStringResourceUtf8(unsigned id) {
    // Were an id entered twice, the earlier entry would win.
    for (const Entry& e : kStrings)
        if (e.id == id) return e.text;
    return nullptr;
}
